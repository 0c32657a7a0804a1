// Quoted identifiers and literals of the MySQL family; see literals.hpp. Invariant: backslashes are
// doubled before quotes, so a value ending in a backslash cannot escape its closing quote.
#include "db/mysql_common/literals.hpp"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "records/exact_number.hpp"
#include "records/json_write.hpp"
#include "util/ascii.hpp"
#include "util/hex.hpp"
#include "util/sql/numeric.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mysql_common {
namespace {

// `quote`, the text with each `quote` doubled (and each backslash, when asked), `quote`.
std::string enclosed(std::string_view text, char quote, bool double_backslashes) {
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (const char c : text) {
        if (c == quote || (c == '\\' && double_backslashes)) out += c;
        out += c;
    }
    out += quote;
    return out;
}

// Whether the type's name, before its size or attributes and in any case, is one of `names`.
bool base_type_is_one_of(std::string_view column_type, std::span<const std::string_view> names) {
    const std::string_view type = util::sql::trim(column_type);
    const std::string_view base = type.substr(0, type.find_first_of("( "));
    return std::any_of(names.begin(), names.end(),
                       [base](std::string_view name) { return util::ascii_iequals(base, name); });
}

std::string hex_literal(std::string_view digits) { return digits.empty() ? "X''" : "0x" + std::string(digits); }

bool is_bit_column_type(std::string_view column_type) {
    static constexpr std::string_view bit[] = {"bit"};
    return base_type_is_one_of(column_type, bit);
}

// A BIT column reads a quoted value as its bytes ("3" is 0x33, and too long for BIT(1)), so a value
// given as decimal digits, the way a BIT cell is shown, goes in as that unsigned number: the server
// stores it exactly up to 2^64 - 1 and refuses what does not fit the column.
std::optional<std::string> bit_number_literal(std::string_view column_type, const nlohmann::json &value) {
    if (!value.is_string() || !is_bit_column_type(column_type)) return std::nullopt;
    const std::string_view digits = util::sql::trim(value.get_ref<const std::string &>());
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::string(digits);
}

// The server reads a number literal with an exponent as a DOUBLE, and one without as an exact
// DECIMAL of nine groups of nine digits, the integer part taking one group at the least: past them
// the integer part becomes the largest DECIMAL (all nines), and the fraction is cut after 72 places
// or fewer. So a number goes in without an exponent, exact wherever its digits fit the groups
// (1.2345678901234567890123e20 as 123456789012345678901.23), unless its integer part has more digits
// than the groups or its first digit stands past the fraction's last place: then it goes in with one,
// read as the nearest DOUBLE, which the column takes or refuses. A literal with an exponent that a
// double holds stays as it was written: the columns round that DOUBLE as they always did.
constexpr std::int64_t decimal_integer_digits = 81;
constexpr std::int64_t decimal_fraction_places = 72;

std::string number_literal(std::string_view literal) {
    const bool has_exponent = literal.find_first_of("eE") != std::string_view::npos;
    if (has_exponent && records::nearest_double_reads_back(literal)) return std::string(literal);
    const auto first_place = records::first_digit_place(literal);
    if (!first_place) return std::string(literal);
    if (*first_place >= decimal_integer_digits || *first_place < -decimal_fraction_places)
        return has_exponent ? std::string(literal) : std::string(literal) + "e0";
    return has_exponent ? records::plain_decimal(literal) : std::string(literal);
}

// A value for a column the server fills with bytes (a BLOB-family or a spatial one): a cell as the
// program shows it, "0x" and an even number of hexadecimal digits, is those bytes; any other text
// is its own bytes. An odd number of digits is refused rather than guessed at.
std::optional<runtime::Result<std::string>> bytes_literal(std::string_view column_type, const nlohmann::json &value) {
    if (!value.is_string() || !(is_binary_column_type(column_type) || is_spatial_column_type(column_type)))
        return std::nullopt;
    auto digits = util::blob_hex_from_text(value.get_ref<const std::string &>(), false);
    if (!digits) return runtime::Result<std::string>(std::move(digits).error());
    return hex_literal(*digits);
}

}  // namespace

Backslashes backslashes_of(std::uint32_t server_status) {
    return (server_status & server_status_no_backslash_escapes) != 0 ? Backslashes::plain : Backslashes::escape;
}

std::string quote_mysql_ident(std::string_view name) { return enclosed(name, '`', false); }

std::string mysql_string_literal(std::string_view text, Backslashes backslashes) {
    return enclosed(text, '\'', backslashes == Backslashes::escape);
}

std::string mysql_literal(const nlohmann::json &value, Backslashes backslashes) {
    if (value.is_null()) return "NULL";
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (const auto literal = records::exact_number_literal(value)) return number_literal(*literal);
    if (records::is_json_number(value)) return records::to_json_text(value);
    if (value.is_string()) return mysql_string_literal(value.get_ref<const std::string &>(), backslashes);
    return mysql_string_literal(records::to_json_text(value), backslashes);
}

runtime::Result<std::string> mysql_literal_for_column(std::optional<std::string_view> column_type,
                                                      const nlohmann::json &value, Backslashes backslashes) {
    if (!column_type || !value.is_string()) return mysql_literal(value, backslashes);
    if (auto number = bit_number_literal(*column_type, value)) return std::move(*number);
    const auto &text = value.get_ref<const std::string &>();
    if (util::sql::is_numeric_type(*column_type)) {
        if (auto number = util::sql::numeric_literal(text)) return number_literal(*number);
    }
    if (auto bytes = bytes_literal(*column_type, value)) return std::move(*bytes);
    return mysql_literal(value, backslashes);
}

runtime::Result<std::string> mysql_import_literal(std::optional<std::string_view> column_type,
                                                  const nlohmann::json &value, Backslashes backslashes) {
    if (column_type) {
        if (auto number = bit_number_literal(*column_type, value)) return std::move(*number);
        if (auto bytes = bytes_literal(*column_type, value)) return std::move(*bytes);
    }
    return mysql_literal(value, backslashes);
}

bool import_literal_follows_type(std::string_view column_type) {
    return is_bit_column_type(column_type) || is_binary_column_type(column_type) || is_spatial_column_type(column_type);
}

bool is_binary_column_type(std::string_view column_type) {
    static constexpr std::string_view binary_types[] = {"blob",     "binary",    "tinyblob",
                                                        "longblob", "varbinary", "mediumblob"};
    return base_type_is_one_of(column_type, binary_types);
}

bool is_spatial_column_type(std::string_view column_type) {
    static constexpr std::string_view spatial_types[] = {
        "geometry",        "point",        "linestring",         "polygon",       "multipoint",
        "multilinestring", "multipolygon", "geometrycollection", "geomcollection"};
    return base_type_is_one_of(column_type, spatial_types);
}

}  // namespace morvex::db::mysql_common

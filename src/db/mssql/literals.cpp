// T-SQL literals and the statements built from them; see literals.hpp. Invariant: every text that
// reaches a statement from a value passes through mssql_unicode_literal or is checked to be digits
// (numbers, hexadecimal) first.
#include "db/mssql/literals.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "db/change_errors.hpp"
#include "db/insert_text.hpp"
#include "db/mssql/column_texts.hpp"
#include "db/mssql/identifiers.hpp"
#include "records/exact_number.hpp"
#include "records/json_write.hpp"
#include "util/ascii.hpp"
#include "util/hex.hpp"
#include "util/sql/numeric.hpp"
#include "util/sql/quoting.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {
namespace {

// THROW takes at most 2048 characters; the guards keep to 2000.
constexpr std::size_t throw_message_limit = 2000;

// The first `limit` code points of the text (each malformed byte counting as one).
std::string_view first_code_points(std::string_view text, std::size_t limit) {
    std::size_t end = 0;
    for (std::size_t count = 0; count < limit && end < text.size(); ++count) util::sql::next_code_point(text, end);
    return text.substr(0, end);
}

std::string throw_message_literal(std::string_view message) {
    return mssql_unicode_literal(first_code_points(message, throw_message_limit));
}

bool is_digit_at(std::string_view text, std::size_t from, std::size_t to) {
    for (std::size_t at = from; at <= to; ++at) {
        if (text[at] < '0' || text[at] > '9') return false;
    }
    return true;
}

// "yyyy-mm-dd hh:..." of at least 19 bytes: datetime reads the ISO 8601 form with a "T" the same
// under every language and DATEFORMAT setting, the form with a blank not.
bool is_blank_separated_datetime(std::string_view text) {
    return text.size() >= 19 && is_digit_at(text, 0, 3) && text[4] == '-' && is_digit_at(text, 5, 6) &&
           text[7] == '-' && is_digit_at(text, 8, 9) && text[10] == ' ' && text[13] == ':';
}

bool is_number_type(std::string_view type) {
    const auto lowered = util::ascii_lower(type);
    return util::sql::is_numeric_type(type) || lowered == "money" || lowered == "smallmoney";
}

bool is_float_type(std::string_view type) {
    const auto lowered = util::ascii_lower(type);
    return lowered == "float" || lowered == "real";
}

// A number literal with an exponent is a float in T-SQL, and one float literal among a column's
// VALUES makes every exact number of that column a float (9007199254740993 is then stored as
// ...992): for an exact number column the exponent is folded into plain digits, where the
// server's largest decimal (38 digits) holds them; a longer one stays a float, as no column of an
// exact type could hold it whole either.
constexpr std::size_t decimal_precision = 38;

std::string exact_number_literal(std::string literal) {
    if (literal.find_first_of("eE") == std::string::npos || !util::sql::numeric_literal(literal)) return literal;
    const auto first_place = records::first_digit_place(literal);
    if (!first_place || *first_place >= static_cast<std::int64_t>(decimal_precision) ||
        *first_place < -static_cast<std::int64_t>(decimal_precision)) {
        return first_place ? literal : "0";
    }
    auto plain = records::plain_decimal(literal);
    const auto digits = std::string_view(plain).substr(plain.find_first_not_of('-'));
    const std::size_t precision = std::count_if(digits.begin(), digits.end(), [](char c) { return c != '.'; }) -
                                  (digits.starts_with("0.") ? 1 : 0);
    return precision <= decimal_precision ? plain : literal;
}

bool is_binary_type(std::string_view type) {
    const auto lowered = util::ascii_lower(type);
    return lowered == "binary" || lowered == "varbinary" || lowered == "image";
}

template <class Item>
Result<std::vector<std::string>> each_pair(const db::KeyPairs &pairs, const ColumnTypes &types, Item item) {
    std::vector<std::string> texts;
    texts.reserve(pairs.size());
    for (const auto &[column, value] : pairs) {
        const auto type = types.find(column);
        auto literal = mssql_literal_for_column(
            type == types.end() ? std::nullopt : std::optional<std::string_view>(type->second), value);
        if (!literal) return std::move(literal).error();
        texts.push_back(item(column, std::move(literal).value()));
    }
    return texts;
}

// Inside a string constant SQL Server drops a backslash together with the line break right after
// it (LF or CR LF), its line continuation. Writing that line break twice keeps both: the server
// drops the backslash written again and the first copy, and the text arrives as it was.
std::string kept_across_line_continuations(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        kept += text[i];
        if (text[i] != '\\') continue;
        const auto rest = text.substr(i + 1);
        if (rest.starts_with("\r\n")) {
            kept += "\\\r\n";
        } else if (rest.starts_with('\n')) {
            kept += "\\\n";
        }
    }
    return kept;
}

}  // namespace

std::string mssql_unicode_literal(std::string_view text) {
    return util::sql::enclose_doubling(kept_across_line_continuations(text), "N'", '\'');
}

std::string mssql_literal(const Json &value) {
    if (value.is_null()) return "NULL";
    if (value.is_boolean()) return value.get<bool>() ? "1" : "0";
    if (records::is_json_number(value)) return records::to_json_text(value);
    if (value.is_string()) return mssql_unicode_literal(value.get_ref<const std::string &>());
    return mssql_unicode_literal(records::to_json_text(value));
}

Result<std::string> mssql_literal_for_column(std::optional<std::string_view> column_type, const Json &value) {
    if (!column_type || !value.is_string()) return mssql_literal(value);
    const auto &text = value.get_ref<const std::string &>();
    const auto type = util::ascii_lower(*column_type);
    if (is_number_type(*column_type)) {
        if (auto number = util::sql::numeric_literal(text)) return std::move(*number);
        return mssql_literal(value);
    }
    if (is_binary_type(*column_type)) {
        auto digits = util::blob_hex_from_text(text, false);
        if (!digits) return std::move(digits).error();
        return "0x" + *digits;
    }
    if ((type == "datetime" || type == "smalldatetime") && is_blank_separated_datetime(text))
        return mssql_unicode_literal(
            fmt::format("{}T{}", std::string_view(text).substr(0, 10), std::string_view(text).substr(11)));
    return mssql_literal(value);
}

Result<std::vector<std::string>> mssql_assignments(const db::KeyPairs &pairs, const ColumnTypes &types) {
    return each_pair(pairs, types, [](const std::string &column, std::string literal) {
        return fmt::format("{} = {}", quote_mssql_ident(column), literal);
    });
}

Result<std::vector<std::string>> mssql_literals_for_columns(const db::KeyPairs &pairs, const ColumnTypes &types) {
    return each_pair(pairs, types, [](const std::string &, std::string literal) { return literal; });
}

Result<std::string> mssql_import_literal(std::optional<std::string_view> column_type, const Json &value) {
    if (!column_type) return mssql_literal(value);
    const bool number_or_boolean = value.is_number() || value.is_boolean();
    if (is_binary_type(*column_type)) {
        // As its text's bytes, as a text in the column is: an int among 0x literals would make
        // every value of the column an int.
        return mssql_literal_for_column(column_type, number_or_boolean ? Json(mssql_literal(value)) : value);
    }
    if (!is_number_type(*column_type)) {
        if (number_or_boolean) return mssql_unicode_literal(mssql_literal(value));
        return mssql_literal_for_column(column_type, value);
    }
    auto literal = mssql_literal_for_column(column_type, value);
    if (!literal || is_float_type(*column_type)) return literal;
    return exact_number_literal(std::move(*literal));
}

Result<std::vector<std::string>> mssql_insert_statements(std::span<const std::vector<Json>> rows,
                                                         std::size_t chunk_size, std::string_view table,
                                                         std::string_view columns,
                                                         std::span<const std::optional<std::string>> column_types) {
    std::optional<runtime::Error> refused;
    const auto literal = [&](std::size_t position, const Json &value) {
        std::optional<std::string_view> type;
        if (position < column_types.size() && column_types[position]) type = *column_types[position];
        auto written = mssql_import_literal(type, value);
        if (written) return std::move(written).value();
        if (!refused) refused = std::move(written).error();
        return std::string();
    };
    std::vector<std::string> statements;
    if (chunk_size == 0) chunk_size = 1;  // a chunk takes at least one row, or the rows never run out
    for (std::size_t start = 0; start < rows.size() && !refused; start += chunk_size) {
        auto sql = fmt::format("INSERT INTO {} ({}) VALUES ", table, columns);
        db::append_value_tuples(sql, rows.subspan(start, std::min(chunk_size, rows.size() - start)), literal);
        statements.push_back(std::move(sql));
    }
    if (refused) return std::move(*refused);
    return statements;
}

std::string mssql_throw_statement(std::string_view message) {
    return fmt::format("THROW 50000, {}, 1;", throw_message_literal(message));
}

std::string mssql_rowcount_guard(std::string_view verb, const db::KeyPairs &keys) {
    const auto no_match = db::no_matching_row_error(0, verb, keys);
    return fmt::format("IF @@ROWCOUNT = 0 THROW 50000, {}, 1;", throw_message_literal(no_match.message()));
}

Result<std::string> mssql_column_definition(const records::ColumnDefinition &column) {
    const auto type = util::sql::trim(column.data_type);
    if (type.empty()) return runtime::make_error(fmt::format("Data type is required for column {}", column.name));
    const bool has_default = column.default_value && !util::sql::trim(*column.default_value).empty();
    const auto default_value = has_default ? column.default_value : std::nullopt;
    if (auto rejection = mssql_column_text_rejection(column.name, type, default_value))
        return runtime::make_error(std::move(*rejection));
    auto definition = fmt::format("{} {}", quote_mssql_ident(column.name), type);
    // In parentheses, like the filter of a page: nothing after the value can begin a statement.
    if (default_value) definition += fmt::format(" DEFAULT ({})", *default_value);
    definition += column.is_nullable ? " NULL" : " NOT NULL";
    return definition;
}

}  // namespace morvex::db::mssql

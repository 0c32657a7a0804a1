// JSON cell values to CQL literals; see values_from_json.hpp. Invariant: every text that reaches a
// literal unquoted has passed a check of its characters (numeric_literal, the uuid shape, the
// duration check, hexadecimal digits), and everything else goes through quoted_string.
#include "db/cassandra/values_from_json.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "db/cassandra/decimal_bytes.hpp"
#include "db/cassandra/duration_text.hpp"
#include "db/cassandra/identifiers.hpp"
#include "db/cassandra/value_texts.hpp"
#include "records/exact_number.hpp"
#include "records/json_text.hpp"
#include "records/json_write.hpp"
#include "util/ascii.hpp"
#include "util/hex.hpp"
#include "util/sql/numeric.hpp"
#include "util/sql/quoting.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::cassandra {
namespace {

using Kind = CqlType::Kind;

std::string quoted_string(std::string_view text) { return util::sql::enclose_doubling(text, "'", '\''); }

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Groups of 8, 4, 4, 4 and 12 hexadecimal digits of either case, joined by "-".
bool is_hyphenated_uuid(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const bool hyphen_place = at == 8 || at == 13 || at == 18 || at == 23;
        if (hyphen_place ? text[at] != '-' : !util::is_hex_digit(text[at])) return false;
    }
    return true;
}

// A typed number as CQL reads it: CQL has no unary plus and no number that begins with its point.
std::optional<std::string> cql_number(std::string_view trimmed) {
    auto number = util::sql::numeric_literal(trimmed);
    if (!number) return std::nullopt;
    if (number->starts_with('+')) number->erase(0, 1);
    const std::size_t mantissa = number->starts_with('-') ? 1 : 0;
    if (number->size() > mantissa && (*number)[mantissa] == '.') number->insert(mantissa, "0");
    return number;
}

// The server reads timestamps of the years 0001-9999 only; one the grid shows outside them (with
// its sign, or year 0000) is written as its milliseconds, so that it names the same instant.
std::optional<std::string> timestamp_outside_server_years(std::string_view trimmed) {
    const auto milliseconds = cql_timestamp_milliseconds(trimmed);
    if (!milliseconds) return std::nullopt;
    const bool signed_year = trimmed.starts_with('-') || trimmed.starts_with('+');
    if (!signed_year && !trimmed.starts_with("0000-")) return std::nullopt;
    return std::to_string(*milliseconds);
}

// A workbook hands a date back as its midnight ("2024-02-29T00:00:00", a fraction of zeros allowed),
// which the server does not read as a date; that date is the day alone. Any other time stays, for the
// server to refuse.
std::optional<std::string_view> date_of_midnight(std::string_view trimmed) {
    constexpr std::size_t day_length = 10;
    constexpr std::string_view midnight = "00:00:00";
    if (trimmed.size() < day_length + 1 + midnight.size() || trimmed[4] != '-' || trimmed[7] != '-' ||
        (trimmed[day_length] != 'T' && trimmed[day_length] != ' '))
        return std::nullopt;
    auto time = trimmed.substr(day_length + 1);
    if (!time.starts_with(midnight)) return std::nullopt;
    time.remove_prefix(midnight.size());
    if (!time.empty() &&
        (time.size() < 2 || time[0] != '.' || time.find_first_not_of('0', 1) != std::string_view::npos))
        return std::nullopt;
    return trimmed.substr(0, day_length);
}

// The four numbers of a dotted IPv4 address, each 0-255 without a sign.
std::optional<std::array<std::uint8_t, 4>> dotted_quad(std::string_view text) {
    std::array<std::uint8_t, 4> parts{};
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (part > 0) {
            if (!text.starts_with('.')) return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t length = 0;
        unsigned value = 0;
        while (length < text.size() && length < 3 && text[length] >= '0' && text[length] <= '9')
            value = value * 10 + static_cast<unsigned>(text[length++] - '0');
        if (length == 0 || value > 255) return std::nullopt;
        parts[part] = static_cast<std::uint8_t>(value);
        text.remove_prefix(length);
    }
    if (!text.empty()) return std::nullopt;
    return parts;
}

// The server reads the text "::ffff:1.2.3.4" as the 4-byte address 1.2.3.4; the 16-byte address
// the grid shows that way is written as its bytes, so that it names the same value.
std::optional<std::string> ipv4_mapped_inet(std::string_view trimmed) {
    constexpr std::string_view prefix = "::ffff:";
    if (trimmed.size() <= prefix.size() || !util::ascii_iequals(trimmed.substr(0, prefix.size()), prefix))
        return std::nullopt;
    const auto quad = dotted_quad(trimmed.substr(prefix.size()));
    if (!quad) return std::nullopt;
    return fmt::format("blobAsInet(0x00000000000000000000ffff{:02x}{:02x}{:02x}{:02x})", (*quad)[0], (*quad)[1],
                       (*quad)[2], (*quad)[3]);
}

struct IntegerRange {
    std::string_view type;
    std::int64_t lowest;
    std::int64_t highest;
};

// The fixed-width integer types; a counter is a 64-bit integer.
const IntegerRange *fixed_integer_range(std::string_view type) {
    static constexpr std::array<IntegerRange, 5> ranges{{
        {"tinyint", std::numeric_limits<std::int8_t>::min(), std::numeric_limits<std::int8_t>::max()},
        {"smallint", std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()},
        {"int", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()},
        {"bigint", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
        {"counter", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
    }};
    const auto found = std::find_if(ranges.begin(), ranges.end(),
                                    [type](const auto &range) { return range.type == type; });
    return found == ranges.end() ? nullptr : &*found;
}

// `number` (`shown` as received) for a fixed-width integer column: the node refuses a fraction, an
// exponent, a word or a value past the type's width, and its refusal of one value in a request of
// many rows does not say which row held it; refused here by its value instead.
Result<std::string> fixed_integer_literal(const IntegerRange &range, std::string_view number, std::string_view shown) {
    std::int64_t value = 0;
    const auto *end = number.data() + number.size();
    const auto [stop, failure] = std::from_chars(number.data(), end, value);
    if (failure == std::errc() && stop == end && value >= range.lowest && value <= range.highest)
        return std::string(number);
    return make_error(fmt::format("Invalid {} value {}: expected an integer from {} to {}", range.type, shown,
                                  range.lowest, range.highest));
}

// A decimal number as the node's literal parser reads it, or, past what it reads, as its bytes.
std::string decimal_number(std::string number) {
    if (auto bytes = decimal_blob_literal(number)) return std::move(*bytes);
    return number;
}

Result<std::string> scalar_text_literal(const std::string &type, const std::string &received) {
    const auto trimmed = util::sql::trim(received);
    if (const auto *range = fixed_integer_range(type)) {
        const auto number = cql_number(trimmed);
        return fixed_integer_literal(*range, number ? std::string_view(*number) : trimmed, received);
    }
    if (type == "varint" || type == "decimal") {
        if (auto number = cql_number(trimmed)) return type == "decimal" ? decimal_number(std::move(*number)) : *number;
        return quoted_string(received);
    }
    if (type == "inet") {
        if (auto bytes = ipv4_mapped_inet(trimmed)) return std::move(*bytes);
        return quoted_string(received);
    }
    if (type == "timestamp") {
        if (auto milliseconds = timestamp_outside_server_years(trimmed)) return std::move(*milliseconds);
        return quoted_string(received);
    }
    if (type == "date") {
        if (const auto day = date_of_midnight(trimmed)) return quoted_string(*day);
        return quoted_string(received);
    }
    if (type == "float" || type == "double") {
        if (auto number = cql_number(trimmed)) return std::move(*number);
        // The grid takes these words in any case, and "inf" for "infinity".
        const auto word = util::ascii_lower(trimmed);
        if (word == "nan") return std::string("NaN");
        if (is_one_of(word, {"infinity", "+infinity", "inf", "+inf"})) return std::string("Infinity");
        if (word == "-infinity" || word == "-inf") return std::string("-Infinity");
        return quoted_string(received);
    }
    if (type == "boolean") {
        if (util::ascii_iequals(trimmed, "true")) return std::string("true");
        if (util::ascii_iequals(trimmed, "false")) return std::string("false");
        return quoted_string(received);
    }
    if (type == "uuid" || type == "timeuuid") {
        if (is_hyphenated_uuid(trimmed)) return util::ascii_lower(trimmed);
        return make_error(fmt::format("Invalid {} value {}", type, received));
    }
    if (type == "blob") {
        auto digits = util::blob_hex_from_text(received, false);
        if (!digits) return std::move(digits).error();
        return "0x" + *digits;
    }
    if (type == "duration") {
        if (is_cql_duration_text(trimmed)) return std::string(trimmed);
        return make_error(fmt::format("Invalid duration {}: expected e.g. 1h30m, 2d or ISO 8601 (P1DT2H)", received));
    }
    return quoted_string(received);
}

Result<std::string> scalar_literal(const std::string &type, const Json &value) {
    if (value.is_string()) return scalar_text_literal(type, value.get_ref<const std::string &>());
    if (const auto *range = fixed_integer_range(type); range && records::is_json_number(value))
        return fixed_integer_literal(*range, cql_literal(value), records::to_json_text(value));
    // A number or truth value typed into a text column is that text: 42 is '42'.
    if ((records::is_json_number(value) || value.is_boolean()) && is_one_of(type, {"text", "varchar", "ascii", "inet"}))
        return quoted_string(records::to_json_text(value));
    if (type == "decimal" && records::is_json_number(value)) return decimal_number(cql_literal(value));
    return cql_literal(value);
}

// The array or object a container column reads from the value: the value itself, or the one that a
// string holds as JSON text. Null when it is not of the needed kind.
const Json *container_json(const Json &value, bool needs_object, Json &parsed) {
    const Json *candidate = &value;
    if (value.is_string()) {
        // A decimal keeps its digits as written (1.10 has a scale of 2) and a varint any length.
        auto read = records::parse_json_text(util::sql::trim(value.get_ref<const std::string &>()),
                                             records::LongNumbers::as_written);
        if (!read) return nullptr;
        parsed = std::move(*read);
        candidate = &parsed;
    }
    return (needs_object ? candidate->is_object() : candidate->is_array()) ? candidate : nullptr;
}

// open + each element's literal as `element_type` (the i-th type for a tuple) joined by ", " + close.
Result<std::string> sequence_literal(const CqlType &type, const Json &array, const UdtDefinitions &udts,
                                     std::string_view open, std::string_view close) {
    std::string literal(open);
    for (std::size_t at = 0; at < array.size(); ++at) {
        const auto &element_type = type.kind == Kind::tuple ? type.parts[at] : type.parts[0];
        auto element = cql_literal_for_type(element_type, array[at], udts);
        if (!element) return std::move(element).error();
        if (at > 0) literal += ", ";
        literal += *element;
    }
    literal += close;
    return literal;
}

Result<std::string> map_literal(const CqlType &type, const Json &object, const UdtDefinitions &udts) {
    std::string literal = "{";
    for (const auto &[key, member] : object.items()) {
        auto key_literal = cql_literal_for_type(type.parts[0], Json(key), udts);
        if (!key_literal) return std::move(key_literal).error();
        auto value_literal = cql_literal_for_type(type.parts[1], member, udts);
        if (!value_literal) return std::move(value_literal).error();
        if (literal.size() > 1) literal += ", ";
        literal += fmt::format("{}: {}", *key_literal, *value_literal);
    }
    return literal + "}";
}

const CqlType *field_type(const UdtDefinitions &udts, const std::string &type_name, const std::string &field) {
    const auto definition = udts.find(type_name);
    if (definition == udts.end()) return nullptr;
    for (const auto &[name, type] : definition->second) {
        if (name == field) return &type;
    }
    return nullptr;
}

// A member the type does not declare (or a type not known at all) is written untyped; the server
// refuses it if it must.
Result<std::string> user_type_literal(const CqlType &type, const Json &object, const UdtDefinitions &udts) {
    std::string literal = "{";
    for (const auto &[name, member] : object.items()) {
        const auto *declared = field_type(udts, type.name, name);
        auto value_literal = declared ? cql_literal_for_type(*declared, member, udts) : cql_literal(member);
        if (!value_literal) return std::move(value_literal).error();
        if (literal.size() > 1) literal += ", ";
        literal += fmt::format("{}: {}", quote_cql_ident(name), *value_literal);
    }
    return literal + "}";
}

}  // namespace

std::string cql_literal(const Json &value) {
    switch (value.type()) {
    case Json::value_t::boolean: return value.get<bool>() ? "true" : "false";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return records::to_json_text(value);
    case Json::value_t::binary:
        if (const auto literal = records::exact_number_literal(value)) return std::string(*literal);
        return "NULL";
    case Json::value_t::string: return quoted_string(value.get_ref<const std::string &>());
    case Json::value_t::array: {
        std::string literal = "[";
        for (const auto &element : value) {
            if (literal.size() > 1) literal += ", ";
            literal += cql_literal(element);
        }
        return literal + "]";
    }
    case Json::value_t::object: {
        std::string literal = "{";
        for (const auto &[key, member] : value.items()) {
            if (literal.size() > 1) literal += ", ";
            literal += fmt::format("{}: {}", quoted_string(key), cql_literal(member));
        }
        return literal + "}";
    }
    default: return "NULL";
    }
}

Result<std::string> cql_literal_for_type(const CqlType &type, const Json &value, const UdtDefinitions &udts) {
    if (value.is_null()) return std::string("NULL");
    if (type.kind == Kind::scalar) return scalar_literal(type.name, value);
    const bool needs_object = type.kind == Kind::map || type.kind == Kind::user_defined;
    Json parsed;
    const Json *container = container_json(value, needs_object, parsed);
    if (!container) return invalid_value_error(value, type, needs_object ? "a JSON object" : "a JSON array");
    switch (type.kind) {
    case Kind::map: return map_literal(type, *container, udts);
    case Kind::user_defined: return user_type_literal(type, *container, udts);
    case Kind::tuple:
        if (container->size() > type.parts.size())
            return invalid_value_error(value, type, fmt::format("at most {} items", type.parts.size()));
        return sequence_literal(type, *container, udts, "(", ")");
    case Kind::set: return sequence_literal(type, *container, udts, "{", "}");
    default: return sequence_literal(type, *container, udts, "[", "]");  // a list
    }
}

Error invalid_value_error(const Json &value, const CqlType &type, std::string_view expected) {
    return make_error(fmt::format("Invalid value {} for a {} column: expected {}", records::to_json_text(value),
                                  cql_type_text(type), expected));
}

}  // namespace morvex::db::cassandra

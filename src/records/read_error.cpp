// Refusal texts of the record readers; see read_error.hpp.
#include "records/read_error.hpp"

#include <fmt/format.h>

#include "records/exact_number.hpp"
#include "records/float_text.hpp"
#include "records/quoted_text.hpp"

#include <cmath>

namespace morvex::records {

// Turns what a reader met and what it wanted into the Error it hands back. describe_value words
// the value itself, using shortest_float_text for floats and quoted_text for strings; invalid_type
// puts that wording in front of the expectation, and invalid_type_of_kind puts in only the kind.
// The other builders take no JSON value, just words or a length from their caller. All of them end
// in make_error and keep no state.
std::string shortest_float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    std::string text;
    append_shortest_float(text, value);
    return text;
}

std::string describe_value(const Json &value) {
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", shortest_float_text(value.get<double>()));
    case Json::value_t::string: return "string " + quoted_text(value.get_ref<const std::string &>());
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    // Binary values have two meanings: one for which exact_number_literal finds a literal is a
    // number and is described by its nearest double, the others are bytes.
    case Json::value_t::binary:
        // A number kept whole is named as the float it always was.
        if (const auto literal = exact_number_literal(value))
            return fmt::format("floating point `{}`", shortest_float_text(nearest_double(*literal)));
        return "byte array";
    // A discarded value leaves the switch and gets the fallback text below.
    case Json::value_t::discarded: break;
    }
    return "unknown value";
}

Error invalid_type(const Json &found, std::string_view expected) {
    return make_error(fmt::format("invalid type: {}, expected {}", describe_value(found), expected));
}

// Never calls describe_value, so no part of the value can reach the message: a string gives
// "invalid type: string, expected ..." without its text.
Error invalid_type_of_kind(const Json &found, std::string_view expected) {
    std::string_view kind;
    switch (found.type()) {
    case Json::value_t::null: kind = "null"; break;
    case Json::value_t::boolean: kind = "boolean"; break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: kind = "integer"; break;
    case Json::value_t::number_float: kind = "floating point"; break;
    case Json::value_t::binary: kind = exact_number_literal(found) ? "floating point" : "map"; break;
    case Json::value_t::string: kind = "string"; break;
    case Json::value_t::array: kind = "sequence"; break;
    default: kind = "map"; break;
    }
    return make_error(fmt::format("invalid type: {}, expected {}", kind, expected));
}

// Here `found` is already worded by the caller and goes in unquoted, whereas invalid_type words
// the value itself.
Error invalid_value(std::string_view found, std::string_view expected) {
    return make_error(fmt::format("invalid value: {}, expected {}", found, expected));
}

Error invalid_length(std::size_t length, std::string_view expected) {
    return make_error(fmt::format("invalid length {}, expected {}", length, expected));
}

Error missing_field(std::string_view key) { return make_error(fmt::format("missing field `{}`", key)); }

// The wording depends on how many names are accepted: `a`; `a` or `b`; one of `a`, `b`, `c`. The
// refused text stands between backticks as received, without escaping.
Error unknown_variant(std::string_view text, std::span<const std::string_view> accepted) {
    std::string list;
    if (accepted.size() == 1) {
        list = fmt::format("`{}`", accepted[0]);
    } else if (accepted.size() == 2) {
        list = fmt::format("`{}` or `{}`", accepted[0], accepted[1]);
    } else {
        list = "one of ";
        for (std::size_t i = 0; i < accepted.size(); ++i) {
            if (i > 0) list += ", ";
            list += fmt::format("`{}`", accepted[i]);
        }
    }
    return make_error(fmt::format("unknown variant `{}`, expected {}", text, list));
}

}  // namespace morvex::records

// Numeric texts: recognising plain decimals, their canonical form, and the JSON value of an exact
// decimal. Invariant: numeric_text_to_json answers a JSON number only when that number shows the
// very digits of the text (trailing zeros and exponent notation aside); otherwise the text.
#include "util/sql/numeric.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

#include "util/sql/text_model.hpp"

namespace morvex::util::sql {
namespace {

// Above this a double can no longer tell neighbouring integers apart: 9007199254740993 has no
// double of its own.
constexpr std::int64_t max_safe_integer = 9007199254740991;  // 2^53 - 1

std::size_t skip_digits(std::string_view text, std::size_t pos) {
    while (pos < text.size() && is_ascii_digit(text[pos])) ++pos;
    return pos;
}

// std::from_chars rejects a leading "+", so the sign has to go before read_whole sees the text.
std::string_view drop_leading_plus(std::string_view text) {
    while (!text.empty() && text.front() == '+') text.remove_prefix(1);
    return text;
}

// Without a precision, std::to_chars writes the shortest text that reads back as the same double.
// That is at most 24 characters, well within the buffer.
std::string shortest_text(double value) {
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), end);
}

}  // namespace

std::optional<std::string> numeric_literal(std::string_view text) {
    const auto trimmed = trim(text);
    std::size_t pos = 0;
    if (pos < trimmed.size() && (trimmed[pos] == '+' || trimmed[pos] == '-')) ++pos;
    const auto integer_end = skip_digits(trimmed, pos);
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // "-" do not.
    std::size_t mantissa_digits = integer_end - pos;
    pos = integer_end;
    if (pos < trimmed.size() && trimmed[pos] == '.') {
        const auto fraction_end = skip_digits(trimmed, pos + 1);
        mantissa_digits += fraction_end - (pos + 1);
        pos = fraction_end;
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (pos < trimmed.size() && (trimmed[pos] == 'e' || trimmed[pos] == 'E')) {
        ++pos;
        if (pos < trimmed.size() && (trimmed[pos] == '+' || trimmed[pos] == '-')) ++pos;
        const auto exponent_end = skip_digits(trimmed, pos);
        // An exponent mark needs at least one digit, so "1e" and "1e+" are no numbers.
        if (exponent_end == pos) return std::nullopt;
        pos = exponent_end;
    }
    // Anything left over, such as a second point or a unit, rejects the whole text.
    if (pos != trimmed.size()) return std::nullopt;
    return std::string(trimmed);
}

std::optional<CanonicalDecimal> canonical_decimal(std::string_view text) {
    const auto literal = numeric_literal(text);
    if (!literal) return std::nullopt;
    // This view points into `literal`, which has to stay alive while `rest` is used.
    std::string_view rest = *literal;

    CanonicalDecimal result;
    if (rest.front() == '-' || rest.front() == '+') {
        result.negative = rest.front() == '-';
        rest.remove_prefix(1);
    }

    std::int64_t exponent = 0;
    if (const auto e = rest.find_first_of("eE"); e != std::string_view::npos) {
        const auto exponent_text = rest.substr(e + 1);
        // The "+" is taken off because read_whole refuses it. An exponent outside the 64-bit range
        // ends with no canonical form, even when the mantissa is zero.
        const auto read = read_whole<std::int64_t>(exponent_text.starts_with('+') ? exponent_text.substr(1)
                                                                                  : exponent_text);
        if (!read) return std::nullopt;
        exponent = *read;
        rest = rest.substr(0, e);
    }

    const auto point = rest.find('.');
    const auto integer_part = rest.substr(0, point);
    const auto fraction_part = point == std::string_view::npos ? std::string_view{} : rest.substr(point + 1);
    std::string digits;
    digits.reserve(integer_part.size() + fraction_part.size());
    // The digits are joined as if there were no point; subtracting the fraction's length from the
    // exponent below makes up for it.
    digits.append(integer_part).append(fraction_part);

    const auto first_significant = digits.find_first_not_of('0');
    // Every zero gets the same default value, so "-0.00" and "0e5" compare equal, without sign or
    // exponent.
    if (first_significant == std::string::npos) return CanonicalDecimal{};
    digits.erase(0, first_significant);

    // The shifts below can leave the 64-bit range for exponents near its ends; such a value has no
    // canonical form rather than a wrapped exponent.
    if (__builtin_sub_overflow(exponent, static_cast<std::int64_t>(fraction_part.size()), &exponent))
        return std::nullopt;
    // For "-12.500e3" the digits are "12500" and the exponent is 3 - 3 = 0. Dropping two trailing
    // zeros leaves "125" with exponent 2.
    const auto last_significant = digits.find_last_not_of('0');
    const auto trailing_zeros = static_cast<std::int64_t>(digits.size() - last_significant - 1);
    if (__builtin_add_overflow(exponent, trailing_zeros, &exponent)) return std::nullopt;
    digits.erase(last_significant + 1);

    result.digits = std::move(digits);
    result.exponent = exponent;
    return result;
}

nlohmann::json numeric_text_to_json(std::string_view text) {
    const auto trimmed = trim(text);
    const auto canonical = canonical_decimal(trimmed);
    if (!canonical) return std::string(trimmed);

    const auto unsigned_text = drop_leading_plus(trimmed);
    // Plain integers are settled here without passing through a double, so "+42" becomes 42.
    if (const auto integer = read_whole<std::int64_t>(unsigned_text)) {
        if (*integer >= -max_safe_integer && *integer <= max_safe_integer) return *integer;
        // The text is rebuilt from the value, which drops a leading "+" and leading zeros.
        return std::to_string(*integer);
    }

    // This point is reached by fractions, exponent forms and integers beyond 64 bits. A value out
    // of a double's range, such as "1e400", stays text.
    const auto value = read_whole<double>(unsigned_text);
    if (!value || !std::isfinite(*value)) return std::string(trimmed);
    // A canonical exponent of zero or more means a whole number, so "1e20" stays text, under the
    // same limit as plain integers.
    if (canonical->exponent >= 0 && std::fabs(*value) > static_cast<double>(max_safe_integer))
        return std::string(trimmed);
    // The double is written out again and compared in canonical form. "1.50" passes, as both sides
    // are 15 with exponent -1; a fraction with more digits than a double keeps does not.
    if (canonical_decimal(shortest_text(*value)) != canonical) return std::string(trimmed);
    return *value;
}

bool is_numeric_type(std::string_view type_name) {
    std::string lowered = ascii_lower(type_name);
    std::string_view name = lowered;
    // Everything from the first "(" on is dropped, so "decimal(10,2)" and "int(10) unsigned"
    // become "decimal" and "int".
    name = trim(name.substr(0, name.find('(')));
    // Only this order of endings is stripped, as MySQL writes them ("int unsigned zerofill").
    for (const std::string_view ending : {" zerofill", " unsigned", " signed"}) {
        while (name.ends_with(ending)) name.remove_suffix(ending.size());
    }
    // Removes blanks left when more than one stood before a stripped ending.
    name = trim(name);
    static constexpr std::array<std::string_view, 25> numeric_types = {
        "int",      "dec",       "int2",      "int4",        "int8",
        "real",     "fixed",     "float",     "bigint",      "serial",
        "float4",   "float8",    "double",    "varint",      "number",
        "tinyint",  "integer",   "decimal",   "numeric",     "counter",
        "smallint", "mediumint", "bigserial", "smallserial", "double precision"};
    // Names must match in full, so "interval" is not taken for "int".
    for (const auto candidate : numeric_types) {
        if (name == candidate) return true;
    }
    return false;
}

}  // namespace morvex::util::sql

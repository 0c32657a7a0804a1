// Number literals kept whole; see exact_number.hpp.
#include "records/exact_number.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "records/float_text.hpp"

namespace morvex::records {
namespace {

// Marks the byte strings that hold a number literal; a byte string of any other subtype is none.
constexpr std::uint64_t exact_number_subtype = 0x6e756d;  // "num"

// A decimal number as 0.digits × 10^exponent, so that two texts of one value compare equal.
struct DecimalValue {
    bool negative = false;
    std::string digits;  // no leading or trailing zero; empty for zero
    std::int64_t exponent = 0;

    friend bool operator==(const DecimalValue &, const DecimalValue &) = default;
};

// Beyond any exponent a finite double's literal can need, and far from overflowing the sums below.
constexpr std::int64_t exponent_cap = 1'000'000'000;

// A number literal (see exact_number.hpp), or a double's shortest text (the same grammar).
DecimalValue decimal_value(std::string_view text) {
    DecimalValue value;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        value.negative = text[at] == '-';
        ++at;
    }
    std::int64_t whole_digits = 0;
    bool after_point = false;
    for (; at < text.size() && text[at] != 'e' && text[at] != 'E'; ++at) {
        if (text[at] == '.') {
            after_point = true;
            continue;
        }
        if (!after_point) ++whole_digits;
        if (text[at] == '0' && value.digits.empty()) {
            --whole_digits;  // a leading zero moves the first significant digit one place down
            continue;
        }
        value.digits.push_back(text[at]);
    }
    std::int64_t exponent = 0;
    if (at < text.size()) {
        ++at;
        bool negative_exponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative_exponent = text[at++] == '-';
        for (; at < text.size(); ++at) exponent = std::min(exponent * 10 + (text[at] - '0'), exponent_cap);
        if (negative_exponent) exponent = -exponent;
    }
    while (!value.digits.empty() && value.digits.back() == '0') value.digits.pop_back();
    if (value.digits.empty()) return DecimalValue{};
    value.exponent = whole_digits + exponent;
    return value;
}

bool is_integer_literal(std::string_view literal) { return literal.find_first_of(".eE") == std::string_view::npos; }

bool reads_back_as(double nearest, std::string_view literal) {
    if (!std::isfinite(nearest)) return false;
    std::string shortest;
    append_shortest_float(shortest, nearest);
    return decimal_value(shortest) == decimal_value(literal);
}

nlohmann::json kept_whole(std::string_view literal) {
    return nlohmann::json::binary(std::vector<std::uint8_t>(literal.begin(), literal.end()), exact_number_subtype);
}

}  // namespace

nlohmann::json kept_whole_literal(std::string_view literal) { return kept_whole(literal); }

nlohmann::json number_from_literal(double nearest, std::string_view literal) {
    if (is_integer_literal(literal)) return kept_whole(literal);
    if (std::isinf(nearest) || std::fpclassify(nearest) == FP_SUBNORMAL) return nearest;
    // A zero reads back as any literal of zero, but not as one with a nonzero digit: that value
    // lies below the smallest double, and the engines that hold it need its literal.
    if (reads_back_as(nearest, literal)) return nearest;
    return kept_whole(literal);
}

std::optional<std::string_view> exact_number_literal(const nlohmann::json &value) {
    if (!value.is_binary()) return std::nullopt;
    const auto &bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != exact_number_subtype) return std::nullopt;
    return std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

bool is_json_number(const nlohmann::json &value) { return value.is_number() || exact_number_literal(value); }

double nearest_double(std::string_view literal) {
    if (literal.starts_with('+')) literal.remove_prefix(1);
    double value = 0;
    const auto read = std::from_chars(literal.data(), literal.data() + literal.size(), value);
    if (read.ec != std::errc::result_out_of_range) return value;
    // Out of range leaves `value` as it was: the nearest is a zero or an infinity of the literal's sign.
    const double magnitude = decimal_value(literal).exponent > 0 ? HUGE_VAL : 0.0;
    return literal.starts_with('-') ? -magnitude : magnitude;
}

bool nearest_double_reads_back(std::string_view literal) { return reads_back_as(nearest_double(literal), literal); }

std::optional<std::int64_t> first_digit_place(std::string_view literal) {
    const auto value = decimal_value(literal);
    if (value.digits.empty()) return std::nullopt;
    return value.exponent - 1;
}

std::string plain_decimal(std::string_view literal) {
    const auto value = decimal_value(literal);
    if (value.digits.empty()) return "0";
    const auto digit_count = static_cast<std::int64_t>(value.digits.size());
    std::string plain = value.negative ? "-" : "";
    if (value.exponent <= 0) {
        plain.append("0.").append(static_cast<std::size_t>(-value.exponent), '0').append(value.digits);
    } else if (value.exponent >= digit_count) {
        plain.append(value.digits).append(static_cast<std::size_t>(value.exponent - digit_count), '0');
    } else {
        const auto whole = static_cast<std::size_t>(value.exponent);
        plain.append(value.digits, 0, whole).append(".").append(value.digits, whole);
    }
    return plain;
}

}  // namespace morvex::records

// Shortest round-trip float text; see float_text.hpp.
#include "records/float_text.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace morvex::records {
namespace {

// The shortest digits, laid out in plain notation: fixed notation itself would write every digit
// of a large whole number (123456789012345683968 for 1.2345678901234568e+20).
void append_plain(std::string &out, std::string_view scientific) {
    const auto exponent_at = scientific.find('e');
    int exponent = 0;
    std::from_chars(scientific.data() + exponent_at + 1 + (scientific[exponent_at + 1] == '+' ? 1 : 0),
                    scientific.data() + scientific.size(), exponent);
    auto mantissa = scientific.substr(0, exponent_at);
    if (mantissa.starts_with('-')) {
        out.push_back('-');
        mantissa.remove_prefix(1);
    }
    std::string digits(mantissa.substr(0, 1));
    if (mantissa.size() > 2) digits.append(mantissa.substr(2));  // past the point
    const auto count = static_cast<int>(digits.size());
    if (exponent < 0) {
        out.append("0.");
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out.append(digits);
    } else if (exponent + 1 >= count) {
        out.append(digits);
        out.append(static_cast<std::size_t>(exponent + 1 - count), '0');
        out.append(".0");
    } else {
        // A double's decimal exponent is within +-400: exponent + 1 cannot overflow.
        out.append(digits, 0, static_cast<std::size_t>(exponent + 1));  // NOLINT(bugprone-misplaced-widening-cast)
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(exponent + 1));  // NOLINT(bugprone-misplaced-widening-cast)
    }
}

template <class F>
void append_float(std::string &out, F value) {
    const F magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= F(1e-7) && magnitude < F(1e21));
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view shortest(buffer, static_cast<std::size_t>(end - buffer));
    if (plain) {
        append_plain(out, shortest);
    } else {
        out.append(shortest);
    }
}

}  // namespace

void append_shortest_float(std::string &out, double value) { append_float(out, value); }
void append_shortest_float(std::string &out, float value) { append_float(out, value); }

double widened_shortest(float value) {
    char buffer[64];
    // Scientific: without a format, to_chars may choose fixed notation, which writes a whole
    // number's exact digits (123456792 for the float that reads as 123456790).
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    double widened = value;
    std::from_chars(buffer, end, widened);
    return widened;
}

const char *non_finite_text(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0 ? "Infinity" : "-Infinity";
}

}  // namespace morvex::records

// Shortest round-trip float text; see float_text.hpp.
#include "records/float_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace morvex::records {
namespace {

template <class F>
void append_float(std::string &out, F value) {
    const F magnitude = std::fabs(value);
    const bool plain = magnitude == 0 || (magnitude >= F(1e-7) && magnitude < F(1e21));
    char buffer[64];
    auto [end, ec] =
        std::to_chars(buffer, buffer + sizeof buffer, value, plain ? std::chars_format::fixed : std::chars_format::scientific);
    const auto length = static_cast<std::size_t>(end - buffer);
    out.append(buffer, length);
    if (plain && std::memchr(buffer, '.', length) == nullptr) out.append(".0");
}

}  // namespace

void append_shortest_float(std::string &out, double value) { append_float(out, value); }
void append_shortest_float(std::string &out, float value) { append_float(out, value); }

double widened_shortest(float value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    double widened = value;
    std::from_chars(buffer, end, widened);
    return widened;
}

const char *non_finite_text(double value) {
    if (std::isnan(value)) return "NaN";
    return value > 0 ? "Infinity" : "-Infinity";
}

}  // namespace morvex::records

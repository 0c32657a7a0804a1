/*
 * Turns a text into a 32-bit integer in one pass, keeping the value in 64 bits and checking the
 * range after each digit, so that a text of any length is refused before the accumulator itself
 * could overflow.
 */
#include "db/pg_common/decimal_integer.hpp"

#include <limits>

namespace morvex::db::pg_common {

Result<std::int32_t> parse_decimal_int32(std::string_view text) {
    if (text.empty()) return make_error("cannot parse integer from empty string");
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return make_error("invalid digit found in string");
    // Accumulated towards the sign, so that the most negative value fits without overflow.
    std::int64_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return make_error("invalid digit found in string");
        const int digit = c - '0';
        // "-12" runs through 0, -1 and -12; "2147483648" is refused at its tenth digit.
        value = value * 10 + (negative ? -digit : digit);
        if (value > std::numeric_limits<std::int32_t>::max())
            return make_error("number too large to fit in target type");
        if (value < std::numeric_limits<std::int32_t>::min())
            return make_error("number too small to fit in target type");
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace morvex::db::pg_common

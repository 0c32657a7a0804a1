// Numbers as JSON; see json_numbers.hpp. Invariant: pure, and no input throws.
#include "util/json_numbers.hpp"

#include <cmath>

#include "records/float_text.hpp"

namespace morvex::util {
namespace {

Json non_finite_to_json(double value) { return records::non_finite_text(value); }

}  // namespace

Json i64_to_json(std::int64_t value) {
    constexpr std::int64_t max_exact_integer = 9'007'199'254'740'991;
    // Past this range neighbouring integers share one double: 9007199254740993 could read back as
    // 9007199254740992, so it goes out as the text "9007199254740993".
    if (value < -max_exact_integer || value > max_exact_integer) return std::to_string(value);
    return value;
}

Json f32_to_json(float value) {
    // JSON has no NaN or infinity, and the library would write either as null, losing which it
    // was.
    if (!std::isfinite(value)) return non_finite_to_json(value);
    return records::widened_shortest(value);
}

Json f64_to_json(double value) {
    if (!std::isfinite(value)) return non_finite_to_json(value);
    return value;
}

}  // namespace morvex::util

// Numbers as JSON answers carry them. Invariant: an answer never holds a number a JSON reader
// would round: integers beyond 2^53 - 1 and the non-finite floats go out as text.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace morvex::util {

using Json = nlohmann::json;

// A JSON integer within plus or minus 2^53 - 1, the range every JSON reader keeps exact; beyond it
// the decimal text.
Json i64_to_json(std::int64_t value);
Json f32_to_json(float value);
Json f64_to_json(double value);

}  // namespace morvex::util

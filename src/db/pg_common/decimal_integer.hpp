// Reading a text as a signed 32-bit decimal integer, strictly: an optional "+" or "-", then ASCII
// digits and nothing else. Invariant: nothing is trimmed or skipped, and the first problem met from
// the left decides the message, so a value that leaves the range before a bad character is
// reported as out of range.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::db::pg_common {

// Fails with "cannot parse integer from empty string", "invalid digit found in string" (a sign
// alone, or any other character), "number too large to fit in target type" or "number too small to
// fit in target type".
Result<std::int32_t> parse_decimal_int32(std::string_view text);

}  // namespace morvex::db::pg_common

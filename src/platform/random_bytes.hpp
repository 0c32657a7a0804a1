// Bytes from the operating system's random source, and their lower-case hexadecimal text, for the
// secrets and tokens the program hands out. Invariant: a failure of the source is reported, never
// replaced by weaker randomness.
#pragma once

#include <span>
#include <string>

#include "runtime/result.hpp"

namespace morvex::platform {

// The error is the source's own description.
Result<void> fill_random(std::span<unsigned char> out);
std::string lower_hex(std::span<const unsigned char> bytes);

}  // namespace morvex::platform

// Compresses one file's bytes into a single Brotli stream (RFC 7932) at the highest quality.
// Invariant: the output decompresses, as one complete stream, to exactly the input.
#pragma once

#include "runtime/result.hpp"

#include <string>
#include <string_view>

namespace morvex::embed {

Result<std::string> brotli_compress(std::string_view bytes);

}  // namespace morvex::embed

// Standard Base64 (RFC 4648 alphabet "A-Z a-z 0-9 + /") as the SSH key files and the host-key
// record use it. Invariant: decoding is strict: padding to a multiple of four is required, only CR
// and LF may be interspersed, and a text with any other stray character decodes to nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex::db {

enum class Base64Padding { With, Without };

std::string encode_base64(std::string_view bytes, Base64Padding padding = Base64Padding::With);

// The bytes, or none for a text that is not canonical padded Base64 (CR and LF ignored).
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace morvex::db

// Hexadecimal digits: bytes to lower-case hex, and the hex literals ("X'0aff'", "0x0AFF") a user
// may type for a binary value. Invariant: whatever is not a well-formed literal is never an error
// here but "no literal", so a caller can take such a text as the bytes it spells.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/result.hpp"

namespace morvex::util {

// Whether `c` is an ASCII hexadecimal digit, of either case.
bool is_hex_digit(char c);

std::string hex_encode(std::span<const std::uint8_t> bytes);
// hex_encode into room the caller provides: two digits per byte at `out`.
void hex_encode_into(std::span<const std::uint8_t> bytes, char *out);

// parse_hex_literal: an error, "no literal", or the literal's lower-case digits.
struct NotHexLiteral {};
using HexLiteral = std::variant<runtime::Error, NotHexLiteral, std::string>;
HexLiteral parse_hex_literal(std::string_view text, bool quoted_form);
runtime::Result<std::string> blob_hex_from_text(std::string_view text, bool quoted_form);

}  // namespace morvex::util

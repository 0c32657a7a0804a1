// The text model every SQL text helper shares: UTF-8 in, code points while scanning, and the
// Unicode classes (White_Space, Alphabetic, Numeric) behind "whitespace" and "word character".
// Invariant: decoding never fails; a malformed byte sequence becomes U+FFFD, one per bad byte, so
// any byte string can be scanned.
#pragma once

#include <string>
#include <string_view>

namespace morvex::util::sql {

using CodePoints = std::u32string;

CodePoints decode_utf8(std::string_view text);
std::string encode_utf8(std::u32string_view code_points);
void append_utf8(std::string &out, char32_t code_point);

bool is_whitespace(char32_t code_point);
// ASCII letter or digit, "_", or a code point with the Alphabetic or Numeric property.
bool is_word_char(char32_t code_point);

// Removes leading and trailing whitespace code points; the result views the argument.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);

// Only a-z / A-Z change; every other byte is kept.
std::string ascii_upper(std::string_view text);
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view left, std::string_view right);
// The full Unicode upper-case mapping (one code point may become several).
std::string unicode_upper(std::string_view text);

}  // namespace morvex::util::sql

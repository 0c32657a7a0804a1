// The text model every SQL text helper shares: UTF-8 in, code points while scanning, and the
// Unicode classes (White_Space, Alphabetic, Numeric) behind "whitespace" and "word character".
// Invariant: decoding never fails; a malformed byte sequence becomes U+FFFD, one per bad byte, so
// any byte string can be scanned.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "util/ascii.hpp"

namespace morvex::util::sql {

using CodePoints = std::u32string;

CodePoints decode_utf8(std::string_view text);
// Decodes the code point that starts at byte `pos` and moves `pos` past it (one byte for a bad
// sequence). `pos` must be below text.size().
char32_t next_code_point(std::string_view text, std::size_t &pos);
// The code point that ends just before byte `pos` (pos > 0); a malformed byte reads as U+FFFD.
char32_t code_point_before(std::string_view text, std::size_t pos);
// The same two steps over decoded code points, for scans written once for both kinds of text.
inline char32_t next_code_point(std::u32string_view code_points, std::size_t &pos) { return code_points[pos++]; }
inline char32_t code_point_before(std::u32string_view code_points, std::size_t pos) { return code_points[pos - 1]; }
std::string encode_utf8(std::u32string_view code_points);
void append_utf8(std::string &out, char32_t code_point);

bool is_whitespace(char32_t code_point);
constexpr bool is_ascii_digit(char32_t code_point) { return code_point >= '0' && code_point <= '9'; }
// ASCII letter or digit, "_", or a code point with the Alphabetic or Numeric property.
bool is_word_char(char32_t code_point);

// Removes leading and trailing whitespace code points; the result views the argument.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);

// The first `limit` non-empty runs of the text between code points for which `is_separator` holds
// (the separators themselves are dropped); each token views the argument.
std::vector<std::string_view> split_tokens(std::string_view text, bool (*is_separator)(char32_t),
                                           std::size_t limit = std::numeric_limits<std::size_t>::max());

// The index after the block comment whose "/*" stands at `open` (in bytes or in code points), or
// the size when it is not closed; with `nests` each inner "/*" needs its own "*/" (PostgreSQL).
template <class Text>
std::size_t block_comment_close(const Text &text, std::size_t open, bool nests) {
    std::size_t depth = 1;
    for (std::size_t at = open + 2; at + 1 < text.size();) {
        if (text[at] == '*' && text[at + 1] == '/') {
            if (--depth == 0) return at + 2;
            at += 2;
        } else if (nests && text[at] == '/' && text[at + 1] == '*') {
            ++depth;
            at += 2;
        } else {
            ++at;
        }
    }
    return text.size();
}

// The ASCII case helpers live in util/ascii.hpp; the SQL text helpers call them by their short names.
using util::ascii_iequals;
using util::ascii_lower;
using util::ascii_upper;
// The full Unicode upper-case mapping (one code point may become several).
std::string unicode_upper(std::string_view text);

}  // namespace morvex::util::sql

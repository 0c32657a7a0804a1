// Byte-wise text helpers that every layer shares: ASCII case folding and the U+0000 test that
// guards every text handed to a C interface. Invariant: only the bytes A-Z / a-z ever change case,
// whatever the process locale; every other byte, UTF-8 included, is kept as it is.
// Header-only, so that the SQL text library, which links nothing else of the program, can use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace morvex::util {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = ascii_lower(c);
    return out;
}

inline std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char &c : out) c = ascii_upper(c);
    return out;
}

constexpr bool ascii_iequals(std::string_view left, std::string_view right) {
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (ascii_lower(left[i]) != ascii_lower(right[i])) return false;
    }
    return true;
}

// Whether `text` holds U+0000, which a C string would end at: a NUL-terminated interface would
// see a shorter text than the one checked.
constexpr bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

}  // namespace morvex::util

// Standard Base64; see base64.hpp.
#include "db/ssh_tunnel/base64.hpp"

#include <array>
#include <cstdint>

namespace morvex::db {
namespace {

// Turns bytes into Base64 text and back, three bytes to four digits, by way of a 24-bit group.
// Encoding indexes the alphabet directly, while decoding uses an inverse table built from the same
// string at compile time, so the two directions cannot drift apart. Neither function keeps state
// between calls.
constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::int8_t not_a_digit = -1;

// Bytes outside the alphabet keep not_a_digit. '=' is one of them, so padding anywhere but at the
// very end fails as a stray character.
constexpr std::array<std::int8_t, 256> digit_values() {
    std::array<std::int8_t, 256> values{};
    values.fill(not_a_digit);
    for (std::size_t index = 0; index < alphabet.size(); ++index) {
        values[static_cast<unsigned char>(alphabet[index])] = static_cast<std::int8_t>(index);
    }
    return values;
}
constexpr auto digit_value = digit_values();

}  // namespace

std::string encode_base64(std::string_view bytes, Base64Padding padding) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t at = 0;
    for (; at + 3 <= bytes.size(); at += 3) {
        // Without the casts to an unsigned byte, a char of 0x80 or above could sign-extend and
        // overwrite the other bytes of the group.
        const std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16 |
                                    static_cast<std::uint8_t>(bytes[at + 1]) << 8 |
                                    static_cast<std::uint8_t>(bytes[at + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(alphabet[(group >> shift) & 0x3F]);
    }
    const std::size_t left = bytes.size() - at;
    if (left == 0) return out;
    // The missing low bytes count as zero: "M" (0x4D) becomes 0x4D0000, whose first two digits, 19
    // and 16, give "TQ==".
    std::uint32_t group = static_cast<std::uint8_t>(bytes[at]) << 16;
    if (left == 2) group |= static_cast<std::uint8_t>(bytes[at + 1]) << 8;
    out.push_back(alphabet[(group >> 18) & 0x3F]);
    out.push_back(alphabet[(group >> 12) & 0x3F]);
    if (left == 2) out.push_back(alphabet[(group >> 6) & 0x3F]);
    if (padding == Base64Padding::With) out.append(left == 1 ? "==" : "=");
    return out;
}

std::optional<std::string> decode_base64(std::string_view text) {
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text) {
        if (c != '\r' && c != '\n') digits.push_back(c);
    }
    if (digits.size() % 4 != 0) return std::nullopt;
    // Two at most: a third '=' stays among the data digits and is refused by the table.
    std::size_t padding = 0;
    while (padding < 2 && padding < digits.size() && digits[digits.size() - 1 - padding] == '=') ++padding;
    std::string out;
    out.reserve(digits.size() / 4 * 3);
    std::uint32_t group = 0;
    const std::size_t data_digits = digits.size() - padding;
    for (std::size_t index = 0; index < data_digits; ++index) {
        const auto value = digit_value[static_cast<unsigned char>(digits[index])];
        if (value == not_a_digit) return std::nullopt;
        group = group << 6 | static_cast<std::uint32_t>(value);
        if (index % 4 == 3) {
            out.push_back(static_cast<char>(group >> 16));
            out.push_back(static_cast<char>(group >> 8));
            out.push_back(static_cast<char>(group));
            group = 0;
        }
    }
    // A final group of two or three digits: the bits past the last whole byte must be zero, so
    // every byte string has exactly one spelling.
    if (padding == 2) {
        // "TQ==" leaves 0x4D0 here: the low four bits are zero and the shift yields 0x4D. "TR=="
        // leaves 0x4D1 and is refused.
        if ((group & 0xF) != 0) return std::nullopt;
        out.push_back(static_cast<char>(group >> 4));
    } else if (padding == 1) {
        if ((group & 0x3) != 0) return std::nullopt;
        out.push_back(static_cast<char>(group >> 10));
        out.push_back(static_cast<char>(group >> 2));
    }
    return out;
}

}  // namespace morvex::db

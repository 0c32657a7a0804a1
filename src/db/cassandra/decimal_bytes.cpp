// Decimal texts to the node's bytes; see decimal_bytes.hpp. Digits become binary nine at a time
// (multiply by 10^9, add), quadratic in the length: the values this serves are at most as long as
// what a grid cell or a CSV field holds.
#include "db/cassandra/decimal_bytes.hpp"

#include <cstdint>
#include <limits>
#include <vector>

#include <fmt/format.h>

namespace morvex::db::cassandra {
namespace {

// Past the doubles' range (about 1.8e308) the parser's double is infinite; from 1e308 on the
// bytes are written, which holds every such value with margin.
constexpr std::int64_t largest_parsed_exponent = 307;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

struct DecimalParts {
    bool negative = false;
    std::string digits;         // the unscaled value, leading zeros removed ("" is zero)
    std::int64_t scale = 0;     // value = digits x 10^-scale
    bool plain_integer = true;  // no point and no exponent: the parser reads it as an integer
    bool exponent_fits = true;  // the exponent as written fits 32 bits, as the parser needs
};

std::optional<DecimalParts> decimal_parts(std::string_view text) {
    DecimalParts parts;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) parts.negative = text[at++] == '-';
    std::size_t mantissa_digits = 0;
    for (; at < text.size() && is_digit(text[at]); ++at, ++mantissa_digits) parts.digits += text[at];
    if (at < text.size() && text[at] == '.') {
        parts.plain_integer = false;
        for (++at; at < text.size() && is_digit(text[at]); ++at, ++mantissa_digits) {
            parts.digits += text[at];
            ++parts.scale;
        }
    }
    if (mantissa_digits == 0) return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        parts.plain_integer = false;
        ++at;
        bool exponent_negative = false;
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) exponent_negative = text[at++] == '-';
        if (at == text.size()) return std::nullopt;
        std::int64_t exponent = 0;
        for (; at < text.size() && is_digit(text[at]); ++at) {
            exponent = exponent * 10 + (text[at] - '0');
            // Far past any 32-bit scale: such a text is no decimal the node holds.
            if (exponent > (std::int64_t{1} << 40)) return std::nullopt;
        }
        // A 32-bit exponent runs from -2^31 to 2^31 - 1.
        parts.exponent_fits = exponent <= (std::int64_t{1} << 31) - (exponent_negative ? 0 : 1);
        parts.scale += exponent_negative ? exponent : -exponent;
    }
    if (at != text.size()) return std::nullopt;
    parts.digits.erase(0, parts.digits.find_first_not_of('0'));
    return parts;
}

// The magnitude's limbs, base 2^32, least significant first.
std::vector<std::uint32_t> binary_limbs(std::string_view digits) {
    std::vector<std::uint32_t> limbs;
    std::size_t at = 0;
    while (at < digits.size()) {
        const std::size_t take = std::min<std::size_t>(9, digits.size() - at);
        std::uint32_t chunk = 0, factor = 1;
        for (std::size_t i = 0; i < take; ++i, ++at) {
            chunk = chunk * 10 + static_cast<std::uint32_t>(digits[at] - '0');
            factor *= 10;
        }
        std::uint64_t carry = chunk;
        for (auto &limb : limbs) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs.push_back(static_cast<std::uint32_t>(carry));
    }
    return limbs;
}

// The shortest big-endian two's-complement bytes of the signed value.
std::vector<std::uint8_t> twos_complement(const std::vector<std::uint32_t> &limbs, bool negative) {
    std::vector<std::uint8_t> bytes;  // little-endian first
    for (const auto limb : limbs) {
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(limb >> shift));
    }
    while (!bytes.empty() && bytes.back() == 0) bytes.pop_back();
    if (negative) {
        unsigned carry = 1;
        for (auto &byte : bytes) {
            const unsigned sum = static_cast<std::uint8_t>(~byte) + carry;
            byte = static_cast<std::uint8_t>(sum);
            carry = sum >> 8;
        }
        // A sign byte only where the top bit does not already say negative.
        if ((bytes.back() & 0x80) == 0) bytes.push_back(0xff);
    } else if (bytes.empty() || (bytes.back() & 0x80) != 0) {
        bytes.push_back(0);
    }
    return {bytes.rbegin(), bytes.rend()};
}

}  // namespace

std::optional<std::string> decimal_blob_literal(std::string_view number) {
    const auto parts = decimal_parts(number);
    if (!parts || parts->plain_integer) return std::nullopt;
    if (parts->scale < std::numeric_limits<std::int32_t>::min() ||
        parts->scale > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    // The power of ten of the leading digit; zero is never beyond the doubles, but its exponent can
    // be beyond 32 bits (0E2147483648, of scale -2^31).
    const auto magnitude = static_cast<std::int64_t>(parts->digits.size()) - 1 - parts->scale;
    if (parts->exponent_fits && (parts->digits.empty() || magnitude <= largest_parsed_exponent)) return std::nullopt;

    std::string literal = fmt::format("blobAsDecimal(0x{:08x}",
                                      static_cast<std::uint32_t>(static_cast<std::int32_t>(parts->scale)));
    for (const auto byte : twos_complement(binary_limbs(parts->digits), parts->negative))
        literal += fmt::format("{:02x}", byte);
    return literal + ")";
}

}  // namespace morvex::db::cassandra

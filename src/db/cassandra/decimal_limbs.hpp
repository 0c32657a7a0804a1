// Numbers as little-endian limbs in base 10^9, as the big-integer conversion multiplies them, and
// the division that carries a wide sum of limb products into one limb.
#pragma once

#include <cstdint>

namespace morvex::db::cassandra {

inline constexpr std::uint32_t decimal_base = 1'000'000'000;

// value mod 10^9, and value / 10^9 into `quotient`, for value < 10^9·2^64: by 32-bit steps, each
// a 64-bit division by the constant (a 128-bit one would be a library call).
inline std::uint32_t divide_by_base(unsigned __int128 value, std::uint64_t &quotient) {
    const auto high = static_cast<std::uint64_t>(value >> 64);  // < 10^9
    const auto low = static_cast<std::uint64_t>(value);
    const std::uint64_t upper = (high << 32) | (low >> 32);
    const std::uint64_t lower = ((upper % decimal_base) << 32) | (low & 0xFFFF'FFFF);
    quotient = ((upper / decimal_base) << 32) + lower / decimal_base;
    return static_cast<std::uint32_t>(lower % decimal_base);
}

}  // namespace morvex::db::cassandra

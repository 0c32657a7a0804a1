// The decimal digits of a big two's-complement integer, as a varint or a decimal's unscaled value
// arrives (up to a frame's size). Binary to decimal by halves: the upper half's digits times the
// decimal form of 2^(32·m), plus the lower half's, with products in base 10^9 (schoolbook, then
// Karatsuba, then number-theoretic transforms for long factors), in time n·log²n: a value of a
// megabyte takes about a second where digit-by-digit division takes minutes.
// Invariant: a conversion asked to stop gives no digits at all, never a part of them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace morvex::db::cassandra {

// Asked now and then during a long conversion; true stops it.
using StopCheck = std::function<bool()>;

// "-" in front when negative; no bytes are 0. None once `stop` said so.
std::optional<std::string> varint_digits(std::span<const std::uint8_t> big_endian, const StopCheck &stop);

// The value of at most eight bytes (no bytes are 0), which needs no conversion by halves; none for
// longer ones, even when their value would fit.
std::optional<std::int64_t> short_varint_value(std::span<const std::uint8_t> big_endian);

}  // namespace morvex::db::cassandra

// Exact products of long numbers in base 10^9 (little-endian limbs) by number-theoretic transforms:
// the convolution of the limbs modulo three primes, joined by the Chinese remainder theorem and
// carried into base 10^9, in time n·log n where the schoolbook and Karatsuba products take n^2 and n^1.6.
// Invariant (exactness): a product has at most max_ntt_product_limbs limbs, so each coefficient of
// the convolution is at most 2^25·(10^9 - 1)^2 < 3.4·10^25, below the primes' product
// (about 1.7·10^27): its three residues name it exactly.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace morvex::db::cassandra {

// The longest transform all three primes allow (2^26 divides each prime minus one).
inline constexpr std::size_t max_ntt_product_limbs = std::size_t{1} << 26;

class NttMultiplier {
public:
    // The transforms of a factor that multiplies several others, at one transform length.
    struct Transformed {
        std::size_t length = 0;
        std::array<std::vector<std::uint32_t>, 3> values;
    };

    // a·b as a.size() + b.size() limbs (the last may be 0). Both are non-empty, their limbs below
    // 10^9, and a.size() + b.size() <= max_ntt_product_limbs. `stop` is asked between the primes'
    // passes; none once it said so. `b_transformed`, when given, holds the transforms of this same
    // b from an earlier product: used when of this product's length, else replaced.
    std::optional<std::vector<std::uint32_t>> product(std::span<const std::uint32_t> a,
                                                      std::span<const std::uint32_t> b,
                                                      const std::function<bool()> &stop,
                                                      Transformed *b_transformed = nullptr);

private:
    // Each prime's roots of unity, grown to the longest transform asked for so far.
    template <typename Prime>
    const std::vector<std::uint32_t> &roots(std::size_t length);

    std::array<std::vector<std::uint32_t>, 3> roots_;
};

}  // namespace morvex::db::cassandra

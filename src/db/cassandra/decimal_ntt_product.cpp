// Number-theoretic products in base 10^9; see decimal_ntt_product.hpp. Residues stay in [0, p) in
// the plain form; only the roots and constants are in Montgomery form (times 2^32 mod p), so a
// Montgomery multiplication by one of them gives a plain product.
#include "db/cassandra/decimal_ntt_product.hpp"

#include <algorithm>
#include <bit>

#include "db/cassandra/decimal_limbs.hpp"

namespace morvex::db::cassandra {
namespace {

using Limbs = std::vector<std::uint32_t>;

constexpr std::uint32_t power_mod(std::uint64_t base, std::uint64_t exponent, std::uint32_t modulus) {
    std::uint64_t result = 1;
    for (base %= modulus; exponent != 0; exponent >>= 1, base = base * base % modulus) {
        if ((exponent & 1) != 0) result = result * base % modulus;
    }
    return static_cast<std::uint32_t>(result);
}

// Arithmetic modulo a prime p < 2^31 with 2^26 dividing p - 1; `Generator` generates its whole group.
template <std::uint32_t P, std::uint32_t Generator, std::size_t Index>
struct Prime {
    static constexpr std::uint32_t p = P;
    static constexpr std::size_t index = Index;
    static_assert(P < (1u << 31) && (P - 1) % max_ntt_product_limbs == 0);

    static constexpr std::uint32_t negated_inverse = [] {
        std::uint32_t inverse = P;  // right in the lowest 3 bits; each step doubles them
        for (int step = 0; step < 4; ++step) inverse *= 2 - P * inverse;
        return static_cast<std::uint32_t>(0 - inverse);
    }();
    static constexpr std::uint32_t montgomery_one = static_cast<std::uint32_t>((std::uint64_t{1} << 32) % P);

    // t / 2^32 mod p, for t < p·2^32.
    static std::uint32_t reduce(std::uint64_t t) {
        const std::uint32_t m = static_cast<std::uint32_t>(t) * negated_inverse;
        const auto r = static_cast<std::uint32_t>((t + std::uint64_t{m} * P) >> 32);
        return r >= P ? r - P : r;
    }
    static std::uint32_t multiply(std::uint32_t a, std::uint32_t b) { return reduce(std::uint64_t{a} * b); }
    static std::uint32_t add(std::uint32_t a, std::uint32_t b) {
        const std::uint32_t sum = a + b;
        return sum >= P ? sum - P : sum;
    }
    static std::uint32_t subtract(std::uint32_t a, std::uint32_t b) { return a >= b ? a - b : a + P - b; }
    static std::uint32_t montgomery(std::uint32_t plain) {
        return static_cast<std::uint32_t>((std::uint64_t{plain} << 32) % P);
    }
    // A primitive root of unity of the order `length` (a power of two).
    static std::uint32_t root(std::size_t length) { return power_mod(Generator, (P - 1) / length, P); }
};

using P0 = Prime<2'013'265'921, 31, 0>;  // 15·2^27 + 1
using P1 = Prime<1'811'939'329, 13, 1>;  // 27·2^26 + 1
using P2 = Prime<469'762'049, 3, 2>;     // 7·2^26 + 1

// Decimation in frequency: natural order in, bit-reversed order out.
template <typename F>
void forward_transform(std::span<std::uint32_t> values, const Limbs &roots) {
    const std::size_t length = values.size();
    for (std::size_t half = length / 2; half >= 1; half /= 2) {
        const std::uint32_t *w = roots.data() + half;
        for (std::size_t start = 0; start < length; start += 2 * half) {
            std::uint32_t *low = values.data() + start, *high = low + half;
            for (std::size_t j = 0; j < half; ++j) {
                const std::uint32_t u = low[j], v = high[j];
                low[j] = F::add(u, v);
                high[j] = F::multiply(F::subtract(u, v), w[j]);
            }
        }
    }
}

// Decimation in time with the inverse roots: bit-reversed order in, natural order out, not yet
// divided by the length. The inverse roots come from the forward ones: for a root w of the order
// 2h, w^-j = w^(2h-j) = -w^(h-j), so the butterfly subtracts where it would add.
template <typename F>
void inverse_transform(std::span<std::uint32_t> values, const Limbs &roots) {
    const std::size_t length = values.size();
    for (std::size_t half = 1; half < length; half *= 2) {
        const std::uint32_t *w = roots.data() + half;
        for (std::size_t start = 0; start < length; start += 2 * half) {
            std::uint32_t *low = values.data() + start, *high = low + half;
            const std::uint32_t first_low = low[0], first_high = high[0];
            low[0] = F::add(first_low, first_high);
            high[0] = F::subtract(first_low, first_high);
            for (std::size_t j = 1; j < half; ++j) {
                const std::uint32_t u = low[j], negated = F::multiply(high[j], w[half - j]);
                low[j] = F::subtract(u, negated);
                high[j] = F::add(u, negated);
            }
        }
    }
}

// The limbs modulo p, padded with zeros to the transform's length.
template <typename F>
void load(std::span<const std::uint32_t> limbs, std::span<std::uint32_t> values) {
    std::transform(limbs.begin(), limbs.end(), values.begin(), [](std::uint32_t limb) { return limb % F::p; });
    std::fill(values.begin() + static_cast<std::ptrdiff_t>(limbs.size()), values.end(), 0);
}

// The exact convolution coefficient (< p0·p1·p2) from its residues, by Garner's mixed radix:
// r0 + p0·(v1 + p1·v2).
unsigned __int128 joined(std::uint32_t r0, std::uint32_t r1, std::uint32_t r2) {
    constexpr std::uint64_t p0_inverse_mod_p1 = power_mod(P0::p, P1::p - 2, P1::p);
    constexpr std::uint64_t p0p1_inverse_mod_p2 = power_mod(std::uint64_t{P0::p} * P1::p % P2::p, P2::p - 2, P2::p);
    const std::uint64_t v1 = (std::uint64_t{r1} + P1::p - r0 % P1::p) * p0_inverse_mod_p1 % P1::p;
    const std::uint64_t below_v2 = (r0 + std::uint64_t{P0::p % P2::p} * v1) % P2::p;
    const std::uint64_t v2 = (r2 + P2::p - below_v2) * p0p1_inverse_mod_p2 % P2::p;
    return r0 + static_cast<unsigned __int128>(P0::p) * (v1 + std::uint64_t{P1::p} * v2);
}

}  // namespace

template <typename F>
const Limbs &NttMultiplier::roots(std::size_t length) {
    Limbs &table = roots_[F::index];
    if (table.size() >= length) return table;
    // Entries [h, 2h) hold the powers 0 … h-1 of a root of the order 2h.
    table.assign(length, 0);
    for (std::size_t half = 1; half < length; half *= 2) {
        const std::uint32_t step = F::montgomery(F::root(2 * half));
        std::uint32_t power = F::montgomery_one;
        for (std::size_t j = 0; j < half; ++j, power = F::multiply(power, step)) table[half + j] = power;
    }
    return table;
}

std::optional<Limbs> NttMultiplier::product(std::span<const std::uint32_t> a, std::span<const std::uint32_t> b,
                                            const std::function<bool()> &stop, Transformed *b_transformed) {
    const std::size_t size = a.size() + b.size();
    const std::size_t length = std::bit_ceil(size - 1);
    const bool square = a.data() == b.data() && a.size() == b.size();
    const bool b_ready = b_transformed != nullptr && b_transformed->length == length;
    if (b_transformed != nullptr) b_transformed->length = 0;
    Limbs b_values;  // b's transform under one prime at a time, when not kept
    std::array<Limbs, 3> residues;
    const auto pass = [&]<typename F>(F) {
        const Limbs &table = roots<F>(length);
        auto &values = residues[F::index];
        values.resize(length);
        load<F>(a, values);
        forward_transform<F>(values, table);
        auto &factor = square ? values : b_transformed != nullptr ? b_transformed->values[F::index] : b_values;
        if (!square && !b_ready) {
            factor.resize(length);
            load<F>(b, factor);
            forward_transform<F>(factor, table);
        }
        // The product of the transforms, divided by the length: n^-1·2^64 times x·y/2^64.
        const std::uint32_t scale = F::montgomery(F::montgomery(power_mod(length, F::p - 2, F::p)));
        for (std::size_t at = 0; at < length; ++at) {
            values[at] = F::multiply(F::multiply(values[at], factor[at]), scale);
        }
        inverse_transform<F>(values, table);
    };
    pass(P0{});
    if (stop && stop()) return std::nullopt;
    pass(P1{});
    if (stop && stop()) return std::nullopt;
    pass(P2{});
    if (b_transformed != nullptr) b_transformed->length = length;
    Limbs product(size, 0);
    std::uint64_t carry = 0;
    for (std::size_t at = 0; at + 1 < size; ++at) {
        product[at] = divide_by_base(joined(residues[0][at], residues[1][at], residues[2][at]) + carry, carry);
    }
    product[size - 1] = static_cast<std::uint32_t>(carry);
    return product;
}

}  // namespace morvex::db::cassandra

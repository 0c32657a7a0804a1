// Binary to decimal by halves; see varint_digits.hpp. Limbs are little-endian: base 2^32 for the
// binary value, base 10^9 for the decimal one.
#include "db/cassandra/varint_digits.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "db/cassandra/decimal_limbs.hpp"
#include "db/cassandra/decimal_ntt_product.hpp"

namespace morvex::db::cassandra {
namespace {

using Limbs = std::vector<std::uint32_t>;
using LimbView = std::span<const std::uint32_t>;

// Below this many limbs the plain methods beat the splits.
constexpr std::size_t plain_limbs = 32;
// Values split at split_limbs·2^k binary limbs: the decimal form of 2^(32·split_limbs·2^k) has
// 31.04·2^k limbs, so the product of two halves' decimals just fits a transform of 64·2^k
// (splits at powers of two give 2.14·2^k limbs, nearly half of a 4·2^k transform wasted).
constexpr std::size_t split_limbs = 29;
// From this many limbs of the shorter factor on, products take number-theoretic transforms
// (measured on balanced products: as fast as Karatsuba at 248 and 496 limbs, 0.77 of its time at
// 992; a power's kept transforms save a third of theirs). Conversions of 64 KiB to 256 KiB take
// the same time with 400 to 900 here.
constexpr std::size_t ntt_limbs = 400;
// Products and halves of at least this many limbs ask whether to stop.
constexpr std::size_t checked_limbs = 512;

LimbView trimmed(LimbView limbs) {
    while (!limbs.empty() && limbs.back() == 0) limbs = limbs.first(limbs.size() - 1);
    return limbs;
}

void trim(Limbs &limbs) {
    while (!limbs.empty() && limbs.back() == 0) limbs.pop_back();
}

// sum += addend · 10^(9·offset)
void add_at(Limbs &sum, LimbView addend, std::size_t offset) {
    if (sum.size() < offset + addend.size()) sum.resize(offset + addend.size(), 0);
    std::uint32_t carry = 0;
    std::size_t at = offset;
    for (const std::uint32_t limb : addend) {
        std::uint32_t digit = sum[at] + limb + carry;
        carry = digit >= decimal_base ? 1 : 0;
        sum[at++] = digit - carry * decimal_base;
    }
    for (; carry != 0; ++at) {
        if (at == sum.size()) sum.push_back(0);
        const std::uint32_t digit = sum[at] + 1;
        carry = digit >= decimal_base ? 1 : 0;
        sum[at] = digit - carry * decimal_base;
    }
}

// difference -= subtrahend, which is not larger.
void subtract(Limbs &difference, LimbView subtrahend) {
    std::uint32_t borrow = 0;
    for (std::size_t at = 0; at < difference.size() && (at < subtrahend.size() || borrow != 0); ++at) {
        const std::uint64_t taken = std::uint64_t{at < subtrahend.size() ? subtrahend[at] : 0} + borrow;
        borrow = difference[at] < taken ? 1 : 0;
        difference[at] = static_cast<std::uint32_t>(difference[at] + std::uint64_t{borrow} * decimal_base - taken);
    }
}

// Column by column, each column's products summed in 128 bits: one division per column, and no
// carry chaining one product to the next. b is shorter than plain_limbs, so a column holds fewer
// than 32 products, each below 10^18.
Limbs plain_product(LimbView a, LimbView b) {
    Limbs product(a.size() + b.size(), 0);
    std::uint64_t carry = 0;
    for (std::size_t column = 0; column + 1 < product.size(); ++column) {
        unsigned __int128 sum = carry;
        const std::size_t last = std::min(column, a.size() - 1);
        for (std::size_t i = column < b.size() ? 0 : column - b.size() + 1; i <= last; ++i) {
            // NOLINTNEXTLINE(bugprone-implicit-widening-of-multiplication-result): two 32-bit limbs fit in 64 bits
            sum += std::uint64_t{a[i]} * b[column - i];
        }
        product[column] = divide_by_base(sum, carry);
    }
    product.back() = static_cast<std::uint32_t>(carry);
    return product;
}

Limbs sum_of(LimbView a, LimbView b) {
    Limbs sum(a.begin(), a.end());
    add_at(sum, b, 0);
    return sum;
}

class Converter {
public:
    explicit Converter(const StopCheck &stop) : stop_(stop) {}

    bool stopped() const { return stopped_; }

    Limbs product(LimbView a, LimbView b) {
        a = trimmed(a);
        b = trimmed(b);
        if (a.size() < b.size()) std::swap(a, b);
        if (b.empty() || should_stop(a.size())) return {};
        if (b.size() < plain_limbs) return plain_product(a, b);
        // The transforms are exact up to max_ntt_product_limbs (decimal_ntt_product.hpp). Of a
        // value as long as a frame allows (max_frame_body, 256 MiB: 2^26 binary limbs) only the
        // outermost product is longer, about 7.2·10^7 limbs; it takes the slices below, which fit.
        if (b.size() >= ntt_limbs && a.size() + b.size() <= max_ntt_product_limbs) {
            auto product = ntt_.product(a, b, [this] { return should_stop(checked_limbs); });
            return product ? std::move(*product) : Limbs{};
        }
        if (2 * b.size() <= a.size()) {
            // Unbalanced: slices of `a` as long as `b`, each a balanced product.
            Limbs product(a.size() + b.size(), 0);
            for (std::size_t at = 0; at < a.size() && !stopped_; at += b.size()) {
                const auto part = this->product(a.subspan(at, std::min(b.size(), a.size() - at)), b);
                add_at(product, part, at);
            }
            return product;
        }
        // Karatsuba: (a1·x + a0)(b1·x + b0) from three products, b being longer than the split.
        const std::size_t half = a.size() / 2;
        const auto a0 = a.first(half), a1 = a.subspan(half), b0 = b.first(half), b1 = b.subspan(half);
        auto low = product(a0, b0);
        auto high = product(a1, b1);
        auto middle = product(sum_of(a0, a1), sum_of(b0, b1));
        if (stopped_) return {};
        trim(low);
        trim(high);
        trim(middle);
        subtract(middle, low);
        subtract(middle, high);
        Limbs result(a.size() + b.size() + 1, 0);
        add_at(result, low, 0);
        add_at(result, middle, half);
        add_at(result, high, 2 * half);
        return result;
    }

    // The decimal limbs of binary limbs.
    Limbs decimal(LimbView binary) {
        binary = trimmed(binary);
        if (binary.size() <= plain_limbs) return plain_decimal(binary);
        if (should_stop(binary.size())) return {};
        // Lower part split_limbs·2^k limbs, the largest such below the size.
        std::size_t k = 0;
        while (split_limbs << (k + 1) < binary.size()) ++k;
        if (!outermost_split_) outermost_split_ = k;
        const auto low = decimal(binary.first(split_limbs << k));
        const auto high = decimal(binary.subspan(split_limbs << k));
        auto result = times_power(high, k);
        add_at(result, low, 0);
        trim(result);
        return result;
    }

private:
    bool should_stop(std::size_t limbs) {
        if (!stopped_ && limbs >= checked_limbs && stop_ && stop_()) stopped_ = true;
        return stopped_;
    }

    // 2^(32·split_limbs·2^k) in decimal limbs, each power the square of the one before.
    LimbView power(std::size_t k) {
        if (powers_.empty()) {
            Limbs binary(split_limbs + 1, 0);
            binary.back() = 1;
            powers_.push_back(plain_decimal(binary));
        }
        while (powers_.size() <= k && !stopped_) {
            auto square = product(powers_.back(), powers_.back());
            trim(square);
            powers_.push_back(std::move(square));
        }
        return stopped_ ? LimbView{} : LimbView(powers_[k]);
    }

    // factor · power(k). Below the two outermost splits each power multiplies at least two
    // factors of one transform length, so its transforms are kept for the next.
    Limbs times_power(LimbView factor, std::size_t k) {
        const LimbView power = this->power(k);
        factor = trimmed(factor);
        if (stopped_ || factor.size() < ntt_limbs || factor.size() + power.size() > max_ntt_product_limbs ||
            k + 2 > *outermost_split_) {
            return product(factor, power);
        }
        if (should_stop(std::max(factor.size(), power.size()))) return {};
        if (power_transforms_.size() <= k) power_transforms_.resize(k + 1);
        auto product = ntt_.product(
            factor, power, [this] { return should_stop(checked_limbs); }, &power_transforms_[k]);
        return product ? std::move(*product) : Limbs{};
    }

    // Nine digits per pass of division over the limbs: quadratic, for short values only.
    static Limbs plain_decimal(LimbView binary) {
        Limbs remaining(binary.begin(), binary.end());
        Limbs digits;
        while (!remaining.empty()) {
            std::uint64_t remainder = 0;
            for (auto limb = remaining.rbegin(); limb != remaining.rend(); ++limb) {
                const std::uint64_t current = (remainder << 32) | *limb;
                *limb = static_cast<std::uint32_t>(current / decimal_base);
                remainder = current % decimal_base;
            }
            digits.push_back(static_cast<std::uint32_t>(remainder));
            trim(remaining);
        }
        return digits;
    }

    const StopCheck &stop_;
    bool stopped_ = false;
    std::vector<Limbs> powers_;
    NttMultiplier ntt_;
    std::optional<std::size_t> outermost_split_;
    std::vector<NttMultiplier::Transformed> power_transforms_;
};

// The magnitude of a two's-complement value as binary limbs, and whether it is negative.
std::pair<Limbs, bool> magnitude_limbs(std::span<const std::uint8_t> big_endian) {
    const bool negative = !big_endian.empty() && (big_endian.front() & 0x80) != 0;
    Limbs limbs((big_endian.size() + 3) / 4, 0);
    for (std::size_t from_end = 0; from_end < big_endian.size(); ++from_end) {
        const std::uint8_t byte = big_endian[big_endian.size() - 1 - from_end];
        limbs[from_end / 4] |= std::uint32_t{negative ? static_cast<std::uint8_t>(~byte) : byte}
                               << (8 * (from_end % 4));
    }
    if (negative) {
        // -x = ~x + 1: the inverted bytes, plus one.
        for (auto &limb : limbs) {
            if (++limb != 0) break;
        }
    }
    return {std::move(limbs), negative};
}

}  // namespace

std::optional<std::int64_t> short_varint_value(std::span<const std::uint8_t> big_endian) {
    if (big_endian.size() > sizeof(std::int64_t)) return std::nullopt;
    if (big_endian.empty()) return 0;
    // Sign-extended from the first byte, then shifted in byte by byte.
    std::uint64_t bits = (big_endian.front() & 0x80) != 0 ? ~std::uint64_t{0} : 0;
    for (const std::uint8_t byte : big_endian) bits = (bits << 8) | byte;
    return static_cast<std::int64_t>(bits);
}

std::optional<std::string> varint_digits(std::span<const std::uint8_t> big_endian, const StopCheck &stop) {
    if (const auto value = short_varint_value(big_endian)) return std::to_string(*value);
    const auto [binary, negative] = magnitude_limbs(big_endian);
    Converter converter(stop);
    const auto decimal = converter.decimal(binary);
    if (converter.stopped()) return std::nullopt;
    if (decimal.empty()) return std::string("0");
    std::string digits = negative ? "-" : "";
    digits.reserve(digits.size() + decimal.size() * 9);
    digits += std::to_string(decimal.back());
    for (auto limb = decimal.rbegin() + 1; limb != decimal.rend(); ++limb) {
        char group[9];
        std::uint32_t value = *limb;
        for (int at = 8; at >= 0; --at) {
            group[at] = static_cast<char>('0' + value % 10);
            value /= 10;
        }
        digits.append(group, sizeof group);
    }
    return digits;
}

}  // namespace morvex::db::cassandra

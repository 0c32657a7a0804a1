// Times turning the big Cassandra numbers a cell can hold into their text: varints and decimals of
// 64 KiB, 256 KiB and 1 MiB of random two's-complement bytes, as the result conversion does (a stop
// check that never stops is asked along the way). Prints the best and the median of a few runs and
// the digits' count, to set against the figures of the conversions before: digit by digit 0.5 s,
// 8.7 s and 151 s for the three sizes; by halves with Karatsuba products only 120 ms, 955 ms and
// 10.5 s (at a load of 2).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "db/cassandra/value_texts.hpp"
#include "db/cassandra/varint_digits.hpp"
#include "samples.hpp"

namespace {

using namespace morvex::bench;
namespace cassandra = morvex::db::cassandra;

constexpr int kRepetitions = 3;
constexpr std::int32_t kDecimalScale = 1000;

std::vector<std::uint8_t> random_bytes(std::size_t size) {
    std::mt19937_64 random(size);
    std::vector<std::uint8_t> bytes(size);
    for (auto &byte : bytes) byte = static_cast<std::uint8_t>(random());
    return bytes;
}

}  // namespace

int main() {
    const cassandra::StopCheck never = [] { return false; };
    for (const std::size_t size : {std::size_t{64} << 10, std::size_t{256} << 10, std::size_t{1} << 20}) {
        const auto bytes = random_bytes(size);
        Samples varint, decimal;
        std::size_t varint_length = 0, decimal_length = 0;
        for (int i = 0; i < kRepetitions; ++i) {
            varint_length = timed(varint, [&] { return cassandra::varint_digits(bytes, never); })->size();
            decimal_length = timed(decimal, [&] {
                                 return cassandra::cql_decimal_text(bytes, kDecimalScale, never);
                             })->size();
        }
        std::printf("%4zu KiB: varint %.0f ms (median %.0f), %zu characters; decimal with scale %d %.0f ms "
                    "(median %.0f), %zu characters\n",
                    size >> 10, varint.best(), varint.median(), varint_length, kDecimalScale, decimal.best(),
                    decimal.median(), decimal_length);
    }
    return 0;
}

// 32-bit floats read from the real test server, shown in the answer and in the CSV export with the
// float's own shortest digits (0.1, not 0.10000000149011612; 123456790.0, not 123456792.0). The
// fixture client writes each float by its bits; Python, which shares nothing with the program,
// finds the shortest digits that read back as that float and lays them out as the program does.
// Skips when the server's variables are unset (by hand), fails without them under the test command.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "cassandra/driver_fixture.hpp"
#include "cassandra/fixture_client.hpp"
#include "export/cell_text.hpp"
#include "platform/program_run.hpp"

namespace morvex::db::cassandra {
namespace {

constexpr const char *keyspace = "morvex_cql_float_digits";

// For each float's bits (8 hexadecimal digits a line): the shortest digits that Python's exact
// decimals find inside the float's rounding interval (the nearest of them to the float, the even
// one of two as near), in plain notation with ".0" on whole numbers from 1e-7 up to 1e21, and as
// d.ddde+XX beyond.
const char *shortest_float_script = R"(
import struct, sys
from decimal import Decimal, getcontext, ROUND_FLOOR, ROUND_CEILING
getcontext().prec = 200

def exact(bits):
    if bits == 0x7f800000:
        return Decimal(2) ** 128  # where the float after the largest would be
    return Decimal(struct.unpack(">f", struct.pack(">I", bits))[0])

def shortest(bits):
    x = exact(bits)
    below = exact(bits - 1) if bits > 0 else -exact(1)
    low, high = (below + x) / 2, (x + exact(bits + 1)) / 2
    ends_count = bits % 2 == 0  # a tie rounds to the even float
    for places in range(1, 10):
        step = Decimal(10) ** (x.adjusted() - places + 1)
        found = [c for c in ((x / step).to_integral_value(ROUND_FLOOR) * step,
                             (x / step).to_integral_value(ROUND_CEILING) * step)
                 if low < c < high or (ends_count and c in (low, high))]
        if found:
            # Halfway between two: the one whose last digit is even.
            return min(found, key=lambda c: (abs(c - x), (c / step) % 2))
    raise ValueError(hex(bits))

def text(bits):
    negative, magnitude = bits >> 31, bits & 0x7fffffff
    sign = "-" if negative else ""
    if magnitude == 0:
        return sign + "0.0"
    value = shortest(magnitude).normalize()
    digits = "".join(str(d) for d in value.as_tuple().digits)
    power = value.adjusted()
    if not (Decimal("1e-7") <= value < Decimal("1e21")):
        mantissa = digits[0] + ("." + digits[1:] if len(digits) > 1 else "")
        return f"{sign}{mantissa}e{'+' if power >= 0 else '-'}{abs(power):02d}"
    if power < 0:
        return sign + "0." + "0" * (-power - 1) + digits
    if power + 1 >= len(digits):
        return sign + digits + "0" * (power + 1 - len(digits)) + ".0"
    return sign + digits[:power + 1] + "." + digits[power + 1:]

for line in sys.stdin:
    print(line.strip(), text(int(line, 16)))
)";

// Bits -> the text Python expects for them.
std::map<std::uint32_t, std::string> python_texts(const std::vector<std::uint32_t> &bits) {
    std::string input;
    for (const auto each : bits) input += fmt::format("{:08x}\n", each);
    const auto run = testing::run_program({"/usr/bin/python3", "-c", shortest_float_script}, {}, input);
    EXPECT_EQ(run.exit_status, 0) << run.output.substr(0, 2000);
    std::map<std::uint32_t, std::string> texts;
    std::istringstream lines(run.output);
    for (std::string hex, text; lines >> hex >> text;)
        texts[static_cast<std::uint32_t>(std::stoul(hex, nullptr, 16))] = text;
    return texts;
}

class CassandraFloatDigits : public testing::cassandra::CassandraDriverTest {
protected:
    CassandraFloatDigits() : CassandraDriverTest(keyspace) {}
};

TEST_F(CassandraFloatDigits, EveryFloatShowsItsOwnShortestDigits) {
    // Whole numbers from 2^24 up, where the float's exact value has more digits than it needs, the
    // ends of the plain notation, the smallest and largest floats, then random finite bits.
    std::vector<std::uint32_t> bits;
    for (const float value :
         {123456789.0f, 16777216.0f, 16777218.0f, 1e20f, 9.999999e20f, 1e21f, 1e-7f, 9.99999e-8f, 0.1f, 1.0f, -0.0f,
          0.0f, std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
          std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()}) {
        bits.push_back(std::bit_cast<std::uint32_t>(value));
    }
    std::mt19937 random(24);
    while (bits.size() < 3000) {
        const auto each = static_cast<std::uint32_t>(random());
        if (std::isfinite(std::bit_cast<float>(each))) bits.push_back(each);
    }
    const auto expected = python_texts(bits);
    ASSERT_EQ(expected.size(), bits.size());

    must(fmt::format("CREATE TABLE IF NOT EXISTS {} (k int PRIMARY KEY, v float)", table("floats")));
    must(fmt::format("TRUNCATE {}", table("floats")));
    std::string script;
    for (std::size_t at = 0; at < bits.size(); ++at)
        script += fmt::format("INSERT INTO floats (k, v) VALUES ({}, blobAsFloat(0x{:08x}));\n", at, bits[at]);
    const auto written = testing::cassandra::run_cql_script(script, keyspace);
    ASSERT_EQ(written.exit_status, 0) << written.output.substr(0, 2000);

    const auto shown = must(fmt::format("SELECT k, v FROM {}", table("floats")));
    ASSERT_EQ(shown.rows.size(), bits.size());
    int wrong = 0;
    for (const auto row : shown.rows) {
        const auto float_bits = bits.at(static_cast<std::size_t>(row[0].integer()));
        const auto &want = expected.at(float_bits);
        std::ostringstream answer;
        answer << row[1];
        std::string field;
        exporting::append_csv_value(field, row[1]);
        if (answer.str() == want && field == want) continue;
        if (++wrong <= 10)
            ADD_FAILURE() << fmt::format("float 0x{:08x}: answer {}, CSV {}, expected {}", float_bits, answer.str(),
                                         field, want);
    }
    EXPECT_EQ(wrong, 0) << "of " << bits.size();
}

}  // namespace
}  // namespace morvex::db::cassandra

// The text forms of decoded values: big integers, decimals, dates, times, timestamps, addresses
// and uuids, with the ends of their ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/cassandra/value_texts.hpp"
#include "db/cassandra/varint_digits.hpp"
#include "platform/program_run.hpp"
#include "util/hex.hpp"

namespace morvex::db::cassandra {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Day numbers (2^31 is 1970-01-01) of the first and last days the calendar shows.
constexpr std::uint32_t first_calendar_day = 2'051'018'356;  // -262143-01-01
constexpr std::uint32_t last_calendar_day = 2'242'509'884;   // +262142-12-31

TEST(VarintToDecimalText, ReadsTwosComplementOfAnyLength) {
    struct Case {
        const char *label;
        Bytes bytes;
        const char *expected;
    };
    const Case cases[] = {
        {"no bytes", {}, "0"},
        {"zero", {0x00}, "0"},
        {"minus one", {0xFF}, "-1"},
        {"minus one, two bytes", {0xFF, 0xFF}, "-1"},
        {"smallest byte", {0x80}, "-128"},
        {"sign byte in front", {0x00, 0x80}, "128"},
        {"largest byte", {0x7F}, "127"},
        {"smallest 64-bit", {0x80, 0, 0, 0, 0, 0, 0, 0}, "-9223372036854775808"},
        {"2^64", {0x01, 0, 0, 0, 0, 0, 0, 0, 0}, "18446744073709551616"},
        {"-2^64", {0xFF, 0, 0, 0, 0, 0, 0, 0, 0}, "-18446744073709551616"},
        {"2^53 + 1", {0x20, 0, 0, 0, 0, 0, 0x01}, "9007199254740993"},
        {"10^9 - 1", {0x3B, 0x9A, 0xC9, 0xFF}, "999999999"},
        {"10^9", {0x3B, 0x9A, 0xCA, 0x00}, "1000000000"},
        {"10^18 + 7", {0x0D, 0xE0, 0xB6, 0xB3, 0xA7, 0x64, 0x00, 0x07}, "1000000000000000007"},
        {"2^128",
         {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
         "340282366920938463463374607431768211456"},
        {"-(10^27)",
         {0xFC, 0xC4, 0xD1, 0xC3, 0x60, 0x2F, 0x7F, 0xC3, 0x18, 0x00, 0x00, 0x00},
         "-1000000000000000000000000000"},
        {"zero in five bytes", {0, 0, 0, 0, 0}, "0"},
    };
    for (const auto &each : cases) EXPECT_EQ(varint_to_decimal_text(each.bytes), each.expected) << each.label;
}

TEST(CqlDecimalText, PlacesThePointByTheScale) {
    struct Case {
        const char *label;
        Bytes unscaled;
        std::int32_t scale;
        const char *expected;
    };
    const Case cases[] = {
        {"fraction", {0x30, 0x39}, 2, "123.45"},
        {"leading zeros added", {0x05}, 3, "0.005"},
        {"negative with leading zeros", {0xFB}, 3, "-0.005"},
        {"as many digits as the scale", {0x7B}, 3, "0.123"},
        {"zero keeps its scale", {0x00}, 2, "0.00"},
        {"zero with scale 5", {}, 5, "0.00000"},
        // A negative scale stays an exponent: 1200 would read back as another value's key.
        {"zero with a negative scale", {0x00}, -3, "0E3"},
        {"negative scale", {0x07}, -3, "7E3"},
        {"negative scale, two digits", {0x0C}, -2, "12E2"},
        {"scale zero", {0xF4}, 0, "-12"},
        {"beyond 64 bits", {0x01, 0, 0, 0, 0, 0, 0, 0, 0}, 4, "1844674407370955.1616"},
        {"a huge scale takes an exponent", {0x01}, 1'000'000'000, "1E-1000000000"},
        {"a huge negative scale takes an exponent", {0xF4}, std::numeric_limits<std::int32_t>::min(), "-12E2147483648"},
        {"just beyond the plain form", {0x01}, 4097, "1E-4097"},
    };
    for (const auto &each : cases) EXPECT_EQ(cql_decimal_text(each.unscaled, each.scale), each.expected) << each.label;
    // The longest plain form: 4096 zeros stand between the point and the digits.
    EXPECT_EQ(cql_decimal_text(Bytes{0x01}, 4096), "0." + std::string(4095, '0') + "1");
}

Bytes hex_bytes(const std::string &hex) {
    Bytes bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

// Python's own int to text for `values` and for the values `more_values` (Python lines) appends to
// `lines` as bytes, each with its bytes.
std::vector<std::pair<Bytes, std::string>> python_digits(const std::vector<Bytes> &values,
                                                         const std::string &more_values) {
    std::string input;
    for (const auto &value : values) input += util::hex_encode(value) + "\n";
    const std::string script = R"(
import sys
if hasattr(sys, "set_int_max_str_digits"): sys.set_int_max_str_digits(0)
lines = [bytes.fromhex(line.strip()) for line in sys.stdin]
def as_bytes(number):
    return number.to_bytes((number.bit_length() + 8) // 8 or 1, "big", signed=True)
)" + more_values + R"(
for raw in lines:
    print(raw.hex() or "empty", int.from_bytes(raw, "big", signed=True) if raw else 0)
)";
    const auto expected = testing::run_program({"/usr/bin/python3", "-c", script}, {}, input);
    EXPECT_EQ(expected.exit_status, 0) << expected.output.substr(0, 2000);
    std::vector<std::pair<Bytes, std::string>> answers;
    std::istringstream lines(expected.output);
    for (std::string hex, digits; lines >> hex >> digits;) {
        answers.emplace_back(hex == "empty" ? Bytes{} : hex_bytes(hex), std::move(digits));
    }
    return answers;
}

void expect_python_digits(const std::vector<std::pair<Bytes, std::string>> &answers) {
    for (const auto &[bytes, digits] : answers) {
        ASSERT_EQ(varint_to_decimal_text(bytes), digits)
            << bytes.size() << " bytes: " << util::hex_encode(bytes).substr(0, 80);
    }
}

// Python's own integers and decimals, a conversion that shares nothing with ours, judge the digits
// of random values of every length up to 64 KiB, powers of ten and their neighbours, and decimals
// of every kind of scale.
TEST(VarintToDecimalText, AgreesWithPythonForRandomAndEdgeValues) {
    std::vector<Bytes> values = {{}, {0x00}, {0xFF}, {0x80}, {0x7F}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x80, 0, 0, 0, 0}};
    std::mt19937_64 random(55);
    for (const std::size_t length :
         {1, 3, 4, 5, 8, 63, 64, 65, 127, 128, 129, 131, 255, 256, 257, 1000, 4096, 5003, 20000, 65536}) {
        for (int each = 0; each < 3; ++each) {
            Bytes value(length);
            for (auto &byte : value) byte = static_cast<std::uint8_t>(random());
            // Every fourth random value starts with a run of zero or sign bytes.
            if (each == 1 && length > 8) std::fill_n(value.begin() + 1, length / 3, value.front() & 0x80 ? 0xFF : 0x00);
            values.push_back(std::move(value));
        }
    }
    // 10^k, 10^k - 1 and -10^k, as Python writes them in bytes, are added on its side.
    const auto answers = python_digits(values, R"(
for k in (1, 9, 18, 19, 100, 1000, 9000, 30000):
    lines += [as_bytes(10 ** k), as_bytes(10 ** k - 1), as_bytes(-10 ** k), as_bytes(-10 ** k + 1)]
)");
    EXPECT_EQ(answers.size(), values.size() + 32);
    expect_python_digits(answers);
}

// Values long enough that their halves are multiplied by number-theoretic transforms (the splits
// fall at 29·2^k limbs of four bytes, so the sizes sit on both sides of them), judged by Python's
// own int to text: random values of both signs, and from Python the largest and smallest of a
// size, powers of two and their neighbours, and powers of ten and their neighbours, 10^(9m) - 1
// among them, whose limbs are all 999999999 so that every carry runs to the top.
TEST(VarintToDecimalText, AgreesWithPythonWhereTransformsMultiply) {
    std::vector<Bytes> values;
    std::mt19937_64 random(58);
    for (const std::size_t length : {1856, 1860, 2400, 3712, 3716, 5000, 7424, 7428, 14848, 14852}) {
        for (const std::uint8_t sign : {0x00, 0x80}) {
            Bytes value(length);
            for (auto &byte : value) byte = static_cast<std::uint8_t>(random());
            value.front() = static_cast<std::uint8_t>((value.front() & 0x7F) | sign);
            values.push_back(std::move(value));
        }
    }
    const auto answers = python_digits(values, R"(
for size in (1860, 3716, 7428, 14852):
    bits = 8 * size - 1
    nines = 9 * int(bits * 0.30103 / 9)
    for number in (2 ** bits - 1, -2 ** bits, -2 ** bits + 1, 2 ** (bits - 1) + 1, 2 ** (bits - 1) - 1,
                   10 ** nines, 10 ** nines - 1, -10 ** nines + 1, 10 ** nines + 1):
        lines.append(as_bytes(number))
)");
    EXPECT_EQ(answers.size(), values.size() + std::size_t{4} * 9);
    expect_python_digits(answers);
}

// Long values, beyond what Python's quadratic int to text does in a test's time: a random negative
// one of 256 KiB and 10^450000 - 1, whose limbs are all 999999999. Python checks the sign, that no
// zero leads, and the digits' value modulo two primes against the bytes' value, which no wrong
// digit passes: it moves the value by d·10^k, 0 < |d| < 10, never a multiple of either.
TEST(VarintToDecimalText, LongValuesAgreeWithPythonModuloPrimes) {
    Bytes random_value(std::size_t{256} << 10);
    std::mt19937_64 random(59);
    for (auto &byte : random_value) byte = static_cast<std::uint8_t>(random());
    random_value.front() |= 0x80;
    const auto nines = testing::run_program({"/usr/bin/python3", "-c", R"(
n = 10 ** 450000 - 1
print(n.to_bytes((n.bit_length() + 8) // 8, "big", signed=True).hex())
)"});
    ASSERT_EQ(nines.exit_status, 0);
    const std::vector<Bytes> values = {random_value, hex_bytes(nines.output)};

    std::string input;
    for (const auto &value : values) input += util::hex_encode(value) + " " + varint_to_decimal_text(value) + "\n";
    const std::string script = R"(
import sys
primes = (2 ** 61 - 1, 2 ** 89 - 1)
for line in sys.stdin:
    raw, text = line.split()
    number = int.from_bytes(bytes.fromhex(raw), "big", signed=True)
    digits = text.lstrip("-")
    ok = (text[0] == "-") == (number < 0) and digits[0] != "0"
    for prime in primes:
        rest = 0
        for at in range(0, len(digits), 1000):
            chunk = digits[at:at + 1000]
            rest = (rest * pow(10, len(chunk), prime) + int(chunk)) % prime
        ok = ok and rest == abs(number) % prime
    print(len(raw) // 2, "agrees" if ok else "differs")
)";
    const auto judged = testing::run_program({"/usr/bin/python3", "-c", script}, {}, input);
    EXPECT_EQ(judged.exit_status, 0);
    std::string expected;
    for (const auto &value : values) expected += fmt::format("{} agrees\n", value.size());
    EXPECT_EQ(judged.output, expected);
}

TEST(CqlDecimalText, AgreesWithPythonDecimalsOfEveryScale) {
    std::mt19937_64 random(56);
    std::string input;
    for (const std::size_t length : {1, 2, 5, 8, 9, 40, 300, 3000}) {
        for (const std::int32_t scale :
             {0, 1, 5, 9, 17, 100, 4000, 4097, 100000, -1, -9, -1000, std::numeric_limits<std::int32_t>::min(),
              std::numeric_limits<std::int32_t>::max()}) {
            Bytes unscaled(length);
            for (auto &byte : unscaled) byte = static_cast<std::uint8_t>(random());
            input += fmt::format("{} {} {}\n", util::hex_encode(unscaled), scale, cql_decimal_text(unscaled, scale));
        }
    }
    input += fmt::format("{} {} {}\n", "00", 3, cql_decimal_text(Bytes{0x00}, 3));
    const std::string script = R"(
import sys
from decimal import Decimal
if hasattr(sys, "set_int_max_str_digits"): sys.set_int_max_str_digits(0)
for line in sys.stdin:
    raw, scale, text = line.split()
    unscaled = int.from_bytes(bytes.fromhex(raw), "big", signed=True)
    wanted = Decimal((1 if unscaled < 0 else 0, tuple(int(d) for d in str(abs(unscaled))), -int(scale)))
    if Decimal(text).as_tuple() != wanted.as_tuple(): print("differs:", raw[:40], scale, text[:80])
print("done")
)";
    const auto judged = testing::run_program({"/usr/bin/python3", "-c", script}, {}, input);
    EXPECT_EQ(judged.exit_status, 0);
    EXPECT_EQ(judged.output, "done\n");
}

// A conversion asked to stop gives nothing, at once for a megabyte, and so does the conversion of
// the rows that hold it.
TEST(VarintToDecimalText, AConversionAskedToStopGivesNothing) {
    Bytes huge(1 << 20, 0x5A);
    int asked = 0;
    const StopCheck stop_at_once = [&asked] { return ++asked > 0; };
    EXPECT_FALSE(varint_digits(huge, stop_at_once));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(cql_decimal_text(huge, 3, stop_at_once));
    // Short values never ask.
    const StopCheck never_asked = [] {
        ADD_FAILURE() << "asked";
        return true;
    };
    EXPECT_EQ(varint_digits(Bytes{0x01, 0x00}, never_asked), "256");
}

TEST(CqlDateText, CountsDaysFrom1970InTheProlepticCalendar) {
    struct Case {
        const char *label;
        std::uint32_t days;
        const char *expected;
    };
    const Case cases[] = {
        {"epoch", 2'147'483'648U, "1970-01-01"},
        {"day before", 2'147'483'647U, "1969-12-31"},
        {"leap day", 2'147'483'648U + 19'782, "2024-02-29"},
        {"year 1", 2'147'483'648U - 719'162, "0001-01-01"},
        {"year 0", 2'147'483'648U - 719'528, "0000-01-01"},
        {"before year 0", 2'147'483'648U - 719'529, "-0001-12-31"},
        {"after 9999", 2'147'483'648U + 2'932'897, "+10000-01-01"},
        {"first calendar day", first_calendar_day, "-262143-01-01"},
        {"last calendar day", last_calendar_day, "+262142-12-31"},
        {"before the calendar", first_calendar_day - 1, "2051018355"},
        {"after the calendar", last_calendar_day + 1, "2242509885"},
        {"day number 0", 0, "0"},
        {"largest day number", std::numeric_limits<std::uint32_t>::max(), "4294967295"},
    };
    for (const auto &each : cases) EXPECT_EQ(cql_date_text(each.days), each.expected) << each.label;
}

TEST(CqlTimeText, WritesTheTimeOfDayWithTheShortestFraction) {
    struct Case {
        const char *label;
        std::int64_t nanoseconds;
        const char *expected;
    };
    const Case cases[] = {
        {"midnight", 0, "00:00:00"},
        {"half a second", 3'723'500'000'000, "01:02:03.5"},
        {"one nanosecond", 1, "00:00:00.000000001"},
        {"milliseconds", 45'296'789'000'000, "12:34:56.789"},
        {"last nanosecond of the day", 86'399'999'999'999, "23:59:59.999999999"},
        {"a whole day", 86'400'000'000'000, "86400000000000"},
        {"negative", -1, "-1"},
        {"smallest", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto &each : cases) EXPECT_EQ(cql_time_text(each.nanoseconds), each.expected) << each.label;
}

TEST(CqlTimestampText, WritesUtcWithMillisecondsFlooringBefore1970) {
    struct Case {
        const char *label;
        std::int64_t milliseconds;
        const char *expected;
    };
    const Case cases[] = {
        {"epoch", 0, "1970-01-01 00:00:00.000Z"},
        {"recent", 1'700'000'000'123, "2023-11-14 22:13:20.123Z"},
        {"a millisecond before the epoch", -1, "1969-12-31 23:59:59.999Z"},
        {"a day before the epoch", -86'400'000, "1969-12-31 00:00:00.000Z"},
        {"year 0", -62'167'219'200'000, "0000-01-01 00:00:00.000Z"},
        {"before year 0", -62'167'219'200'001, "-0001-12-31 23:59:59.999Z"},
        {"after 9999", 253'402'300'800'000, "+10000-01-01 00:00:00.000Z"},
        {"last calendar millisecond", 8'210'266'876'799'999, "+262142-12-31 23:59:59.999Z"},
        {"after the calendar", 8'210'266'876'800'000, "8210266876800000"},
        {"first calendar millisecond", -8'334'601'228'800'000, "-262143-01-01 00:00:00.000Z"},
        {"before the calendar", -8'334'601'228'800'001, "-8334601228800001"},
        {"largest", std::numeric_limits<std::int64_t>::max(), "9223372036854775807"},
        {"smallest", std::numeric_limits<std::int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto &each : cases) EXPECT_EQ(cql_timestamp_text(each.milliseconds), each.expected) << each.label;
}

TEST(InetText, WritesDottedIpv4AndCompressedIpv6) {
    struct Case {
        const char *label;
        Bytes address;
        const char *expected;
    };
    const Bytes v6_loopback = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    const Case cases[] = {
        {"ipv4", {192, 168, 0, 1}, "192.168.0.1"},
        {"ipv4 zeros", {0, 0, 0, 0}, "0.0.0.0"},
        {"loopback", v6_loopback, "::1"},
        {"unspecified", Bytes(16, 0), "::"},
        {"documentation prefix", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
        {"a single zero group stays",
         {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1},
         "2001:db8:0:1:1:1:1:1"},
        {"the longest run", {0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:0:0:1::1"},
        {"the first of equal runs", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}, "2001:db8::1:0:0:1"},
        {"a run at the end", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "1::"},
        {"lower-case digits without leading zeros",
         {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x0A, 0xBC, 0, 0x0D, 0xEF, 0x01, 0x23, 0x45},
         "fe80::abc:d:ef01:2345"},
        {"ipv4-mapped", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1}, "::ffff:192.0.2.1"},
        {"neither length", {1, 2, 3}, "0x010203"},
    };
    for (const auto &each : cases) EXPECT_EQ(inet_text(each.address), each.expected) << each.label;
}

TEST(UuidText, WritesHyphenatedLowerCaseGroups) {
    const std::array<std::uint8_t, 16> bytes = {0x12, 0x3E, 0x45, 0x67, 0xE8, 0x9B, 0x12, 0xD3,
                                                0xA4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};
    EXPECT_EQ(uuid_text(bytes), "123e4567-e89b-12d3-a456-426614174000");
}

}  // namespace
}  // namespace morvex::db::cassandra

// The text forms of decoded values: big integers, decimals, dates, times, timestamps, addresses
// and uuids, with the ends of their ranges.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <random>
#include <sstream>
#include <vector>

#include <fmt/format.h>

#include "db/cassandra/value_texts.hpp"
#include "db/cassandra/varint_digits.hpp"
#include "platform/program_run.hpp"
#include "util/values.hpp"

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
        {"2^128", {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "340282366920938463463374607431768211456"},
        {"-(10^27)", {0xFC, 0xC4, 0xD1, 0xC3, 0x60, 0x2F, 0x7F, 0xC3, 0x18, 0x00, 0x00, 0x00}, "-1000000000000000000000000000"},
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
        {"a huge negative scale takes an exponent", {0xF4}, std::numeric_limits<std::int32_t>::min(),
         "-12E2147483648"},
        {"just beyond the plain form", {0x01}, 4097, "1E-4097"},
    };
    for (const auto &each : cases) EXPECT_EQ(cql_decimal_text(each.unscaled, each.scale), each.expected) << each.label;
    // The longest plain form: 4096 zeros stand between the point and the digits.
    EXPECT_EQ(cql_decimal_text(Bytes{0x01}, 4096), "0." + std::string(4095, '0') + "1");
}

// Python's own integers and decimals, a conversion that shares nothing with ours, judge the digits
// of random values of every length up to 64 KiB, powers of ten and their neighbours, and decimals
// of every kind of scale.
TEST(VarintToDecimalText, AgreesWithPythonForRandomAndEdgeValues) {
    std::vector<Bytes> values = {{}, {0x00}, {0xFF}, {0x80}, {0x7F}, {0xFF, 0xFF, 0xFF, 0xFF}, {0x80, 0, 0, 0, 0}};
    std::mt19937_64 random(55);
    for (const std::size_t length : {1, 3, 4, 5, 8, 63, 64, 65, 127, 128, 129, 131, 255, 256, 257, 1000, 4096, 5003,
                                     20000, 65536}) {
        for (int each = 0; each < 3; ++each) {
            Bytes value(length);
            for (auto &byte : value) byte = static_cast<std::uint8_t>(random());
            // Every fourth random value starts with a run of zero or sign bytes.
            if (each == 1 && length > 8) std::fill_n(value.begin() + 1, length / 3, value.front() & 0x80 ? 0xFF : 0x00);
            values.push_back(std::move(value));
        }
    }
    // 10^k, 10^k - 1 and -10^k, as Python writes them in bytes, are added on its side.
    std::string input;
    for (const auto &value : values) input += util::hex_encode(value) + "\n";
    const std::string script = R"(
import sys
from decimal import Decimal
if hasattr(sys, "set_int_max_str_digits"): sys.set_int_max_str_digits(0)
lines = [bytes.fromhex(line.strip()) for line in sys.stdin]
def as_bytes(number):
    return number.to_bytes((number.bit_length() + 8) // 8 or 1, "big", signed=True)
for k in (1, 9, 18, 19, 100, 1000, 9000, 30000):
    lines += [as_bytes(10 ** k), as_bytes(10 ** k - 1), as_bytes(-10 ** k), as_bytes(-10 ** k + 1)]
for raw in lines:
    print(raw.hex() or "empty", int.from_bytes(raw, "big", signed=True) if raw else 0)
)";
    const auto expected = testing::run_program({"/usr/bin/python3", "-c", script}, {}, input);
    ASSERT_EQ(expected.exit_status, 0) << expected.output.substr(0, 2000);
    std::istringstream lines(expected.output);
    std::size_t compared = 0;
    for (std::string hex, digits; lines >> hex >> digits; ++compared) {
        Bytes bytes;
        for (std::size_t at = 0; hex != "empty" && at + 1 < hex.size(); at += 2)
            bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
        ASSERT_EQ(varint_to_decimal_text(bytes), digits) << hex.size() / 2 << " bytes: " << hex.substr(0, 80);
    }
    EXPECT_EQ(compared, values.size() + 32);
}

TEST(CqlDecimalText, AgreesWithPythonDecimalsOfEveryScale) {
    std::mt19937_64 random(56);
    std::string input;
    for (const std::size_t length : {1, 2, 5, 8, 9, 40, 300, 3000}) {
        for (const std::int32_t scale : {0, 1, 5, 9, 17, 100, 4000, 4097, 100000, -1, -9, -1000,
                                         std::numeric_limits<std::int32_t>::min(),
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
        {"the first of equal runs", {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
         "2001:db8::1:0:0:1"},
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

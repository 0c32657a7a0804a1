// SQL Server cells as JSON, and the date and time texts made from the server's raw counters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "db/mssql/values.hpp"

namespace morvex::db::mssql {
namespace {

// Day numbers of a few dates, counted from 0001-01-01 and from 1900-01-01.
constexpr std::uint32_t day_2024_01_01 = 738'885;
// January 1 plus 58 days: 31 for January and 27 more to reach February 28. The next day number,
// 738944, is the leap day.
constexpr std::uint32_t day_2024_02_28 = 738'943;

// 2^127 does not fit a signed 128-bit integer, so the shift is done unsigned and the cast follows
// only after 1 is subtracted.
constexpr auto int128_max = static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1);
// The minimum is reached from the negated maximum because its own magnitude, 2^127, has no
// positive signed form.
constexpr __int128 int128_min = -int128_max - 1;

// C++ has no 128-bit integer literals, so large powers are built by multiplication. A power of 0
// gives 1, and 38 is the highest that fits: 10^39 would overflow the signed type.
__int128 ten_to(int power) {
    __int128 value = 1;
    while (power-- > 0) value *= 10;
    return value;
}

// One row of the cell conversion tables; the label is printed only when the comparison fails.
struct CellCase {
    const char *label;
    MssqlCell cell;
    Json expected;
};

// Compares JSON values, not their printed texts, so the number 5 and the text "5" count as
// different.
void expect_cells(const std::vector<CellCase> &cases) {
    for (const auto &each : cases) EXPECT_EQ(mssql_cell_to_json(each.cell), each.expected) << each.label;
}

// The switch from number to text lies at 2^53 in both directions. From there on a reader that
// stores JSON numbers as doubles can no longer tell neighbours apart: 2^53 + 1 would read as 2^53.
// The limits tested are the last number and the first text on each side.
TEST(MssqlCellToJson, IntegersStayExactAndLargeBigintsBecomeTexts) {
    expect_cells({
        {"tinyint max", MssqlTinyInt{255}, 255},
        {"smallint min", MssqlSmallInt{-32768}, -32768},
        {"int min", MssqlInt{std::numeric_limits<std::int32_t>::min()}, -2147483648LL},
        {"bigint 2^53 - 1", MssqlBigInt{9007199254740991}, 9007199254740991LL},
        {"bigint -(2^53 - 1)", MssqlBigInt{-9007199254740991}, -9007199254740991LL},
        {"bigint 2^53", MssqlBigInt{9007199254740992}, "9007199254740992"},
        {"bigint -2^53", MssqlBigInt{-9007199254740992}, "-9007199254740992"},
        {"bigint min", MssqlBigInt{std::numeric_limits<std::int64_t>::min()}, "-9223372036854775808"},
        {"bigint max", MssqlBigInt{std::numeric_limits<std::int64_t>::max()}, "9223372036854775807"},
    });
    // A number, not a text that happens to read the same.
    EXPECT_TRUE(mssql_cell_to_json(MssqlBigInt{9007199254740991}).is_number_integer());
}

// A real 0.1 widened straight to double would be 0.10000000149011612. Expecting exactly 0.1 shows
// that the shortest digits of the float are used instead. JSON has no number for NaN or the
// infinities, hence their texts.
TEST(MssqlCellToJson, FloatsKeepTheirShortestDigitsAndNonFiniteValuesBecomeTexts) {
    const float nan_f = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    expect_cells({
        {"real 0.1", MssqlReal{0.1F}, 0.1},
        {"real NaN", MssqlReal{nan_f}, "NaN"},
        {"real infinity", MssqlReal{std::numeric_limits<float>::infinity()}, "Infinity"},
        {"float 12.34 (money arrives so)", MssqlFloat{12.34}, 12.34},
        {"float NaN", MssqlFloat{std::nan("")}, "NaN"},
        {"float infinity", MssqlFloat{inf}, "Infinity"},
        {"float -infinity", MssqlFloat{-inf}, "-Infinity"},
    });
}

// The integer is written with its point moved left by the scale, padded with zeros where digits
// run short: 5 at scale 3 becomes 0.005. Trailing zeros stay, so 150 at scale 2 is 1.50. The sign
// must come from the whole value, since the integer part of -0.005 is 0 and carries none. The
// 128-bit minimum has no positive counterpart, so a plain signed negation would overflow on it.
TEST(MssqlCellToJson, DecimalsAreTextsWithEveryDigitOfTheirScale) {
    expect_cells({
        {"12345 scale 2", MssqlNumeric{12345, 2}, "123.45"},
        {"5 scale 3", MssqlNumeric{5, 3}, "0.005"},
        {"-5 scale 3", MssqlNumeric{-5, 3}, "-0.005"},
        {"0 scale 2", MssqlNumeric{0, 2}, "0.00"},
        {"150 scale 2", MssqlNumeric{150, 2}, "1.50"},
        {"-7 scale 0", MssqlNumeric{-7, 0}, "-7"},
        {"0 scale 0", MssqlNumeric{0, 0}, "0"},
        {"digits as many as the scale", MssqlNumeric{123, 3}, "0.123"},
        {"38 nines scale 0", MssqlNumeric{ten_to(38) - 1, 0}, std::string(38, '9')},
        {"38 nines scale 38", MssqlNumeric{ten_to(38) - 1, 38}, "0." + std::string(38, '9')},
        {"1 scale 38", MssqlNumeric{1, 38}, "0." + std::string(37, '0') + "1"},
        {"-1 scale 38", MssqlNumeric{-1, 38}, "-0." + std::string(37, '0') + "1"},
        {"128-bit max scale 0", MssqlNumeric{int128_max, 0}, "170141183460469231731687303715884105727"},
        {"128-bit min scale 0", MssqlNumeric{int128_min, 0}, "-170141183460469231731687303715884105728"},
        {"128-bit min scale 38", MssqlNumeric{int128_min, 38}, "-1.70141183460469231731687303715884105728"},
    });
}

// In the GUID bytes the first three groups are little-endian: FF 19 96 6F reads as 6f9619ff, 86 8B
// as 8b86 and 11 D0 as d011. The last eight bytes are shown in the order they arrive.
TEST(MssqlCellToJson, OtherKindsTakeTheirTextForms) {
    // 6F9619FF-8B86-D011-B42D-00C04FC964FF as its 16 bytes arrive.
    const MssqlGuid guid{
        {0xFF, 0x19, 0x96, 0x6F, 0x86, 0x8B, 0x11, 0xD0, 0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF}};
    // The counters use different units. The 150 of the datetime are 1/300 seconds, giving half a
    // second; the 61 of the smalldatetime are minutes, giving 01:01. The 3723 at scale 0 are
    // seconds, giving 01:02:03. The offset 120 is in minutes and moves 23:30 to 01:30 on the next
    // day.
    expect_cells({
        {"null", MssqlNull{}, nullptr},
        {"bit", MssqlBit{true}, true},
        {"string", MssqlString{"héllo"}, "héllo"},
        {"xml", MssqlXml{"<a b=\"1\"/>"}, "<a b=\"1\"/>"},
        {"guid in display order, lower case", guid, "6f9619ff-8b86-d011-b42d-00c04fc964ff"},
        {"binary", MssqlBinary{{0x00, 0xAB, 0xFF}}, "0x00abff"},
        {"empty binary", MssqlBinary{}, "0x"},
        {"datetime", MssqlDateTime{0, 150}, "1900-01-01 00:00:00.5"},
        {"smalldatetime", MssqlSmallDateTime{1, 61}, "1900-01-02 01:01:00"},
        {"time(7)", MssqlTime{123, 7}, "00:00:00.0000123"},
        {"date", MssqlDate{0}, "0001-01-01"},
        {"datetime2(0)", MssqlDateTime2{{3723, 0}, day_2024_01_01}, "2024-01-01 01:02:03"},
        {"datetimeoffset(0)", MssqlDateTimeOffset{{{84600, 0}, day_2024_01_01}, 120}, "2024-01-02 01:30:00+02:00"},
    });
}

// An increment is 10^-scale seconds, so 452965 at scale 1 is 45296.5 seconds, or 12:34:56.5.
// Trailing zeros of the fraction are dropped, and the point goes with them when nothing is left.
// Leading zeros must stay: 1 at scale 2 is .01, not .1.
TEST(MssqlTimeText, WritesTheFractionToItsScaleWithoutTrailingZeros) {
    struct Case {
        const char *label;
        std::uint64_t increments;
        std::uint8_t scale;
        const char *expected;
    };
    // The ULL suffixes make the products 64-bit; 45296 times 10,000,000 would overflow a 32-bit
    // int. A scale of 12 is treated as 9, so its single increment is one nanosecond.
    const Case cases[] = {
        {"midnight, scale 0", 0, 0, "00:00:00"},
        {"midnight, scale 7", 0, 7, "00:00:00"},
        {"scale 0", 45296, 0, "12:34:56"},
        {"scale 1", 452965, 1, "12:34:56.5"},
        {"scale 2", 1, 2, "00:00:00.01"},
        {"scale 3, 10:00:00.100", 36'000'100, 3, "10:00:00.1"},
        {"scale 4", 10, 4, "00:00:00.001"},
        {"scale 5", 12345, 5, "00:00:00.12345"},
        {"scale 6", 1, 6, "00:00:00.000001"},
        {"scale 7, half a second", 45296ULL * 10'000'000 + 5'000'000, 7, "12:34:56.5"},
        {"scale 7, 123 units", 123, 7, "00:00:00.0000123"},
        {"scale 7, last unit of the day", 86399ULL * 10'000'000 + 9'999'999, 7, "23:59:59.9999999"},
        {"hours beyond a day are not wrapped", 90000, 0, "25:00:00"},
        {"a scale above 9 counts nanoseconds", 1, 12, "00:00:00.000000001"},
    };
    for (const auto &each : cases) EXPECT_EQ(mssql_time_text(each.increments, each.scale), each.expected) << each.label;
}

// The rows sit on both sides of century rules: 1900 goes from February 28 to March 1 in one step,
// while 2000 has a February 29. Day 3652058 is the last date with a four-digit year.
TEST(MssqlDateText, CountsDaysFromYearOne) {
    struct Case {
        std::uint32_t days;
        const char *expected;
    };
    const Case cases[] = {
        {0, "0001-01-01"},       {693'595, "1900-01-01"},
        {693'653, "1900-02-28"}, {693'654, "1900-03-01"},  // 1900 is no leap year
        {730'178, "2000-02-29"},                           // 2000 is one
        {738'944, "2024-02-29"}, {3'652'058, "9999-12-31"},
    };
    for (const auto &each : cases) EXPECT_EQ(mssql_date_text(each.days), each.expected) << each.days;
}

// A tick is 1/300 second, so milliseconds are ticks times 10 / 3, rounded: 1 gives 3.33 and thus
// 3, 2 gives 6.67 and thus 7. The largest remainder within a second, 299, gives 997, so rounding
// never carries into the next second. Days are signed and may lie before 1900.
TEST(MssqlDateTimeText, RoundsTicksToMillisecondsFromNineteenHundred) {
    struct Case {
        const char *label;
        std::int32_t days;
        std::uint32_t ticks;
        const char *expected;
    };
    // The last tick of a day is 86400 * 300 - 1 = 25919999. For the corrupt row, 4294967295 / 300
    // is 14316557.65 seconds, which is 3976 hours, 49 minutes and 17.65 seconds; the hours are not
    // carried into the date.
    const Case cases[] = {
        {"day 0 at midnight", 0, 0, "1900-01-01 00:00:00"},
        {"1 tick is 3 ms", 0, 1, "1900-01-01 00:00:00.003"},
        {"2 ticks are 7 ms", 0, 2, "1900-01-01 00:00:00.007"},
        {"299 ticks are 997 ms", 0, 299, "1900-01-01 00:00:00.997"},
        {"300 ticks are a whole second", 0, 300, "1900-01-01 00:00:01"},
        {"half a second", 0, 150, "1900-01-01 00:00:00.5"},
        {"the day before 1900", -1, 1, "1899-12-31 00:00:00.003"},
        {"earliest datetime", -53'690, 0, "1753-01-01 00:00:00"},
        {"leap day 1904", 1'519, 0, "1904-02-29 00:00:00"},
        {"latest datetime", 2'958'463, 25'919'999, "9999-12-31 23:59:59.997"},
        // Only from a corrupt value: the milliseconds must not wrap in 32 bits.
        {"ticks beyond a day", 0, 4'294'967'295U, "1900-01-01 3976:49:17.65"},
    };
    for (const auto &each : cases) EXPECT_EQ(mssql_datetime_text(each.days, each.ticks), each.expected) << each.label;
}

// Both extremes lie millions of years from 1900, outside four-digit years. A leading sign sets
// their texts apart from real datetimes, which start with a digit.
TEST(MssqlDateTimeText, ACorruptDayCountStillGivesADistinctText) {
    // No server sends these; they must still convert, and not as some real datetime.
    const auto earliest = mssql_datetime_text(std::numeric_limits<std::int32_t>::min(), 0);
    const auto latest = mssql_datetime_text(std::numeric_limits<std::int32_t>::max(), 0);
    EXPECT_TRUE(earliest.starts_with("-")) << earliest;
    EXPECT_TRUE(latest.starts_with("+")) << latest;
    EXPECT_NE(earliest, latest);
}

// The second argument counts minutes, so the seconds are 00 throughout. The last row pairs the
// highest 16-bit day number with the last minute of a day, 1439 = 23 * 60 + 59.
TEST(MssqlSmallDateTimeText, CountsMinutes) {
    EXPECT_EQ(mssql_smalldatetime_text(0, 0), "1900-01-01 00:00:00");
    EXPECT_EQ(mssql_smalldatetime_text(1, 61), "1900-01-02 01:01:00");
    EXPECT_EQ(mssql_smalldatetime_text(65535, 1439), "2079-06-06 23:59:00");
}

TEST(MssqlDateTime2Text, JoinsTheDateAndTheTime) {
    // 3723 seconds in units of 100 ns plus 1234567 such units give 01:02:03.1234567. The day
    // number counts from year one, not from 1900 as for datetime.
    EXPECT_EQ(mssql_datetime2_text(3723ULL * 10'000'000 + 1'234'567, 7, day_2024_01_01 + 1),
              "2024-01-02 01:02:03.1234567");
    EXPECT_EQ(mssql_datetime2_text(0, 0, 0), "0001-01-01 00:00:00");
}

// The stored time and date are UTC, and the offset in minutes is added before either is written,
// so the date can move by a day in both directions.
TEST(MssqlDateTimeOffsetText, ShowsTheLocalDateAndTimeWithTheOffset) {
    struct Case {
        const char *label;
        std::uint64_t increments;
        std::uint8_t scale;
        std::uint32_t days;
        std::int16_t offset;
        const char *expected;
    };
    // At 23:30 an offset of -330 gives 18:00 and is shown as -05:30. For -1 the hour part is 0, so
    // the minus sign has to come from the whole offset to give -00:01. Day 0 moved back an hour
    // lands in year 0000 and must not wrap round to a huge unsigned day number.
    const Case cases[] = {
        {"forward across midnight", 84600, 0, day_2024_01_01, 120, "2024-01-02 01:30:00+02:00"},
        {"offset 0", 84600, 0, day_2024_01_01, 0, "2024-01-01 23:30:00+00:00"},
        {"negative half-hour offset", 84600, 0, day_2024_01_01, -330, "2024-01-01 18:00:00-05:30"},
        {"back across midnight and the year", 7200, 0, day_2024_01_01, -180, "2023-12-31 23:00:00-03:00"},
        {"forward into the new year", 82800, 0, day_2024_01_01 - 1, 60, "2024-01-01 00:00:00+01:00"},
        {"forward onto a leap day, fraction kept", 86399ULL * 10'000'000 + 1'234'567, 7, day_2024_02_28, 60,
         "2024-02-29 00:59:59.1234567+01:00"},
        {"scale 3", 3'600'250, 3, day_2024_01_01, 0, "2024-01-01 01:00:00.25+00:00"},
        {"one minute behind", 0, 0, day_2024_01_01, -1, "2023-12-31 23:59:00-00:01"},
        {"largest offset", 0, 0, day_2024_01_01, 840, "2024-01-01 14:00:00+14:00"},
        {"smallest offset", 0, 0, day_2024_01_01, -840, "2023-12-31 10:00:00-14:00"},
        {"before day 0", 0, 0, 0, -60, "0000-12-31 23:00:00-01:00"},
    };
    for (const auto &each : cases)
        EXPECT_EQ(mssql_datetimeoffset_text(each.increments, each.scale, each.days, each.offset), each.expected)
            << each.label;
}

// The largest count at scale 0 is read as seconds, far beyond a day, on top of the largest day
// number. No particular text is expected, only that the call returns one.
TEST(MssqlDateTimeOffsetText, ACorruptTimeStillConverts) {
    const auto text = mssql_datetimeoffset_text(std::numeric_limits<std::uint64_t>::max(), 0,
                                                std::numeric_limits<std::uint32_t>::max(), 0);
    EXPECT_FALSE(text.empty());
}

// A result without rows loses its column names too, so a caller cannot learn the columns of an
// empty result from this conversion.
TEST(MssqlRowsToJson, TakesColumnsOnlyWithRows) {
    MssqlResultSet empty{{"id", "name"}, {}};
    const auto none = mssql_rows_to_json(std::move(empty));
    EXPECT_TRUE(none.columns.empty());
    EXPECT_TRUE(none.rows.empty());

    // The two rows place nulls in different columns, which shows that a null stays in its position
    // and does not shift the cells after it.
    MssqlResultSet two{{"id", "price", "at"},
                       {{MssqlInt{1}, MssqlNumeric{1234, 2}, MssqlNull{}}, {MssqlInt{2}, MssqlNull{}, MssqlDate{0}}}};
    const auto set = mssql_rows_to_json(std::move(two));
    EXPECT_EQ(set.columns, (std::vector<std::string>{"id", "price", "at"}));
    EXPECT_EQ(set.rows, (std::vector<std::vector<Json>>{{1, "12.34", nullptr}, {2, nullptr, "0001-01-01"}}));
}

}  // namespace
}  // namespace morvex::db::mssql

// The client's reading of db-lib's raw value structures: decimals from DBNUMERIC's digits, money
// from its stored units, and the date and time kinds from DBDATETIMEALL's counters.
#include <gtest/gtest.h>

#include <limits>

#include "db/mssql/cells.hpp"

namespace morvex::db::mssql {
namespace {

// A DBNUMERIC as db-lib keeps it: the sign byte, then the magnitude big-endian in the bytes its
// precision needs (4 for precision 5..7, 16 for 37 and 38).
DBNUMERIC numeric(unsigned char precision, unsigned char scale, bool negative, unsigned __int128 magnitude,
                  int magnitude_bytes) {
    DBNUMERIC value{};
    value.precision = precision;
    value.scale = scale;
    value.array[0] = negative ? 1 : 0;
    // Fills from the last byte backwards: 12345 is 0x3039, so with three bytes array[3] gets 0x39,
    // array[2] gets 0x30 and array[1] gets 0.
    for (int i = magnitude_bytes; i >= 1; --i) {
        value.array[i] = static_cast<unsigned char>(magnitude & 0xff);
        magnitude >>= 8;
    }
    return value;
}

// Built digit by digit because C++ has no 128-bit integer literal. The result, 10^38 - 1, fits, as
// the signed limit is about 1.7 * 10^38.
__int128 max_38_digits() {
    __int128 value = 0;
    for (int digit = 0; digit < 38; ++digit) value = value * 10 + 9;
    return value;
}

TEST(NumericUnscaled, ReadsTheSignAndTheMagnitudeOfEachPrecision) {
    struct Case {
        DBNUMERIC value;
        __int128 unscaled;
    };
    // The scale is not applied: 12345 at scale 2 stands for 123.45 but is read as 12345.
    const Case cases[] = {
        {numeric(5, 2, false, 12345, 3), 12345},
        {numeric(5, 2, true, 150, 3), -150},
        {numeric(1, 0, false, 9, 1), 9},
        {numeric(18, 4, false, 999999999999999999ULL, 8), 999999999999999999LL},
        {numeric(38, 0, false, static_cast<unsigned __int128>(max_38_digits()), 16), max_38_digits()},
        {numeric(38, 10, true, static_cast<unsigned __int128>(max_38_digits()), 16), -max_38_digits()},
        {numeric(10, 0, false, 0, 5), 0},
    };
    for (const auto &[value, unscaled] : cases) {
        // Compared with == inside EXPECT_TRUE so that no 128-bit value has to be printed. The
        // precision is cast because an unsigned char would print as a character.
        EXPECT_TRUE(numeric_unscaled(value) == unscaled) << int(value.precision);
    }
}

TEST(MoneyValue, IsTheStoredUnitsOverTenThousand) {
    EXPECT_EQ(money_value(DBMONEY{0, 10000}), 1.0);
    // The high half is signed and the low half unsigned: -1 * 2^32 + 4294967295 = -1 unit, which
    // is -0.0001.
    EXPECT_EQ(money_value(DBMONEY{-1, 0xffffffffU}), -0.0001);
    EXPECT_EQ(money_value(DBMONEY{1, 0}), 4294967296.0 / 10000.0);
    EXPECT_EQ(money_value(DBMONEY{0x7fffffff, 0xffffffffU}),
              static_cast<double>(std::numeric_limits<std::int64_t>::max()) / 10000.0);
    EXPECT_EQ(money_value(DBMONEY4{-2147483647 - 1}), -214748.3648);
    EXPECT_EQ(money_value(DBMONEY4{15}), 0.0015);
}

DBDATETIMEALL datetimeall(std::uint64_t time, std::int32_t date, std::int16_t offset, unsigned scale) {
    DBDATETIMEALL value{};
    value.time = time;
    value.date = date;
    value.offset = offset;
    value.time_prec = scale;
    value.has_time = 1;
    value.has_date = 1;
    value.has_offset = offset != 0;
    return value;
}

TEST(DatetimeallCell, ConvertsToTheServersCountersOfEachKind) {
    // 10:17:36.789 in 100-ns units; 2026-12-19 is day 46008 from 1900-01-01.
    const std::uint64_t time = 370567890000ULL;
    const auto at_7 = datetimeall(time + 1234, 46008, 0, 7);
    EXPECT_EQ(std::get<MssqlDateTime2>(datetimeall_cell(SYBMSDATETIME2, at_7)).time.increments, time + 1234);
    // At scale 3 one increment is a millisecond, so the 100-ns count is divided by 10^4:
    // 370567890000 becomes 37056789.
    const auto at_3 = datetimeall(time, 46008, 0, 3);
    const auto value = std::get<MssqlDateTime2>(datetimeall_cell(SYBMSDATETIME2, at_3));
    EXPECT_EQ(value.time.increments, 370567890ULL / 10);
    EXPECT_EQ(value.time.scale, 3);
    EXPECT_EQ(value.days_since_0001, 46008 + days_from_0001_to_1900);

    // 37056.789 seconds at scale 0 gives 37056: the fraction is cut off, not rounded up.
    const auto at_0 = datetimeall(time, 0, 0, 0);
    const auto only_time = std::get<MssqlTime>(datetimeall_cell(SYBMSTIME, at_0));
    EXPECT_EQ(only_time.increments, 37056u);
    EXPECT_EQ(only_time.scale, 0);

    // Day -693595 counted from 1900-01-01 is 0001-01-01, hence 0. For the last date, 2958463 +
    // 693595 = 3652058.
    EXPECT_EQ(std::get<MssqlDate>(datetimeall_cell(SYBMSDATE, datetimeall(0, -693595, 0, 0))).days_since_0001, 0u);
    EXPECT_EQ(std::get<MssqlDate>(datetimeall_cell(SYBMSDATE, datetimeall(0, 2958463, 0, 0))).days_since_0001,
              3652058u);  // 9999-12-31

    // The -300 minutes are carried beside the time and not added to it: the time counter comes out
    // as it went in, and the day changes only its base.
    const auto offset = std::get<MssqlDateTimeOffset>(
        datetimeall_cell(SYBMSDATETIMEOFFSET, datetimeall(time, 46008, -300, 7)));
    EXPECT_EQ(offset.offset_minutes, -300);
    EXPECT_EQ(offset.utc.time.increments, time);
    EXPECT_EQ(offset.utc.days_since_0001, 46008 + days_from_0001_to_1900);
}

}  // namespace
}  // namespace morvex::db::mssql

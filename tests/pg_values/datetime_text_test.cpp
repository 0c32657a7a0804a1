// The fixed date and time texts: year sign and padding, and the shortest exact fraction.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "util/datetime_text.hpp"

namespace morvex::util {
namespace {

// The sign is written apart from the padding: -1 becomes -0001, and a plus appears only from 10000
// on, where the year no longer fits four digits.
TEST(DateText, YearsOutsideFourDigitsCarryTheirSign) {
    struct Case {
        const char *label;
        CalendarDate date;
        std::string expected;
    };
    // The smallest year has no positive counterpart in 32 bits, so code that negates the year
    // before padding it would overflow on that case.
    const Case cases[] = {
        {"ordinary", {2024, 1, 15}, "2024-01-15"},
        {"year 1", {1, 1, 1}, "0001-01-01"},
        {"year 0 is 1 BC", {0, 1, 1}, "0000-01-01"},
        {"year -1 is 2 BC", {-1, 1, 1}, "-0001-01-01"},
        {"last four-digit year", {9999, 12, 31}, "9999-12-31"},
        {"year 10000", {10000, 1, 1}, "+10000-01-01"},
        {"five-digit negative year", {-12345, 6, 7}, "-12345-06-07"},
        {"smallest year", {std::numeric_limits<std::int32_t>::min(), 1, 1}, "-2147483648-01-01"},
        {"largest year", {std::numeric_limits<std::int32_t>::max(), 12, 31}, "+2147483647-12-31"},
    };
    for (const auto &c : cases) EXPECT_EQ(date_to_json(c.date), c.expected) << c.label;
}

TEST(CivilDays, CountsDaysFrom1970BothWays) {
    struct Case {
        const char *label;
        std::int64_t days;
        CalendarDate date;
    };
    // 1900 had no leap day, so its March 1 is day 59 of the year counted from 0: -25,567 + 59 =
    // -25,508. Year 0 starts at -719,528 and is a leap year, so adding 59 lands on February 29
    // instead.
    const Case cases[] = {
        {"epoch", 0, {1970, 1, 1}},
        {"day before", -1, {1969, 12, 31}},
        {"leap day", 19'782, {2024, 2, 29}},
        {"day after a century without leap day", -25'508, {1900, 3, 1}},
        {"year 1", -719'162, {1, 1, 1}},
        {"year 0 is a leap year", -719'528 + 59, {0, 2, 29}},
        {"before year 0", -719'529, {-1, 12, 31}},
    };
    // Both directions are checked on the same pair, so the two functions cannot drift apart
    // unnoticed.
    for (const auto &c : cases) {
        const auto date = civil_from_days(c.days);
        ASSERT_TRUE(date) << c.label;
        EXPECT_EQ(date_to_json(*date), date_to_json(c.date)) << c.label;
        EXPECT_EQ(days_from_civil(c.date), c.days) << c.label;
    }
    // A year beyond 32 bits has no calendar date.
    EXPECT_FALSE(civil_from_days(std::int64_t{1} << 40));
    // 2^40 days are about 3.01 billion years, beyond the 2,147,483,647 that a 32-bit year can
    // hold.
    EXPECT_FALSE(civil_from_days(-(std::int64_t{1} << 40)));
}

// The fraction grows in groups of three digits: half a second is .500 and not .5, one microsecond
// takes six digits and one nanosecond nine. A zero fraction drops the point too.
TEST(TimeText, FractionInTheFewestExactDigits) {
    struct Case {
        const char *label;
        TimeOfDay time;
        std::string expected;
    };
    const Case cases[] = {
        {"whole minute", {10, 30, 0, 0}, "10:30:00"},
        {"half a second", {10, 30, 0, 500'000'000}, "10:30:00.500"},
        {"one millisecond", {0, 0, 0, 1'000'000}, "00:00:00.001"},
        {"microseconds", {0, 0, 0, 123'456'000}, "00:00:00.123456"},
        {"one microsecond", {0, 0, 0, 1'000}, "00:00:00.000001"},
        {"one nanosecond after midnight", {0, 0, 0, 1}, "00:00:00.000000001"},
        {"last nanosecond of the day", {23, 59, 59, 999'999'999}, "23:59:59.999999999"},
    };
    for (const auto &c : cases) EXPECT_EQ(time_to_json(c.time), c.expected) << c.label;
}

TEST(DatetimeText, DateBlankTime) {
    EXPECT_EQ(datetime_to_json({2024, 1, 15}, {10, 30, 0, 0}), "2024-01-15 10:30:00");
    EXPECT_EQ(datetime_to_json({10000, 2, 29}, {0, 0, 1, 250'000'000}), "+10000-02-29 00:00:01.250");

    // The buffer form fills at most the room its constant names.
    std::string room(max_datetime_text, '\0');
    // The longest possible text: 11 characters of signed year, 6 of month and day, the separator,
    // 8 of time and 10 of fraction make 36.
    const CalendarDate widest_date{std::numeric_limits<std::int32_t>::min(), 12, 31};
    const TimeOfDay widest_time{23, 59, 59, 123'456'789};
    const std::size_t size = datetime_text(widest_date, widest_time, room.data(), 'T');
    EXPECT_EQ(size, max_datetime_text);
    EXPECT_EQ(room, "-2147483648-12-31T23:59:59.123456789");
}

}  // namespace
}  // namespace morvex::util

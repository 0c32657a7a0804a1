// Durations both ways: the cell text of a decoded duration, and which typed texts are duration
// literals.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "db/cassandra/duration_text.hpp"

namespace morvex::db::cassandra {
namespace {

// Checks both directions against tables of examples: the writer turns months, days and nanoseconds
// into one text, and the recogniser only answers yes or no to a typed one. The writer carries
// nothing from one of its three parts into another, so 25 hours stay hours. The checks are
// EXPECTs, so a wrong case doesn't hide those after it.
TEST(CqlDurationText, WritesNumberUnitPiecesLargestFirst) {
    struct Case {
        const char *label;
        std::int32_t months;
        std::int32_t days;
        std::int64_t nanoseconds;
        const char *expected;
    };
    // The minimum has no positive counterpart in its own type, so negating it there would
    // overflow. Its 2147483648 months are 178956970 years (2147483640 months) and 8 months.
    constexpr auto int32_min = std::numeric_limits<std::int32_t>::min();
    constexpr auto int64_min = std::numeric_limits<std::int64_t>::min();
    const Case cases[] = {
        {"zero", 0, 0, 0, "0s"},
        {"every part", 14, 3, 3'723'000'000'000, "1y2mo3d1h2m3s"},
        {"exactly a year", 12, 0, 0, "1y"},
        {"one month back", -1, 0, 0, "-1mo"},
        {"milliseconds and microseconds", 0, 0, 1'500'000, "1ms500us"},
        {"one nanosecond", 0, 0, 1, "1ns"},
        {"all small units", 0, 0, 1'001'001'001, "1s1ms1us1ns"},
        {"hours beyond a day stay hours", 0, 0, 90'000'000'000'000, "25h"},
        {"one negative part makes it all negative", 1, -2, 0, "-1mo2d"},
        {"most negative months", int32_min, 0, 0, "-178956970y8mo"},
        {"most negative days", 0, int32_min, 0, "-2147483648d"},
        {"most negative nanoseconds", 0, 0, int64_min, "-2562047h47m16s854ms775us808ns"},
    };
    for (const auto &each : cases)
        EXPECT_EQ(cql_duration_text(each.months, each.days, each.nanoseconds), each.expected) << each.label;
}

TEST(IsCqlDurationText, AcceptsUnitPiecesAndIsoFormsOnly) {
    for (const char *accepted : {"1h30m", "2d", "-3mo", "1Y2MO", "10\u00b5s", "10us", "500ms", "7ns", "3w", "1m30s",
                                 "1h1h", "PT1.5S", "P1", "P1DT2H", "PT90M", "P2W", "P0001-02-03T04:05:06", "-P1D"}) {
        EXPECT_TRUE(is_cql_duration_text(accepted)) << accepted;
    }
    // Letter case matters in the ISO form but not in the unit form: p1d and P1d fail, 1Y2MO
    // passes. A fraction fails in 1.5h and passes in PT1.5S.
    for (const char *refused :
         {"90", "1.5h", "1 h", "h", "-", "", "2mos", "p1d", "PT", "P", "1h-30m", "--1h", "1h;", "P1D'", "1x", "P1d"}) {
        EXPECT_FALSE(is_cql_duration_text(refused)) << refused;
    }
}

}  // namespace
}  // namespace morvex::db::cassandra

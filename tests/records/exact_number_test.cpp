// Number literals read as values: their plain decimal notation, where their first digit stands,
// and whether the nearest double is their value.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "records/exact_number.hpp"

namespace morvex::records {
namespace {

// Checks what can be told from a number literal's text: its plain decimal form, the power of ten
// of its first nonzero digit, and whether the nearest double still stands for the same value.
TEST(ExactNumber, PlainDecimalMovesThePointByTheExponent) {
    struct Case {
        const char *literal;
        const char *plain;
        std::optional<std::int64_t> first_place;
    };
    // The first literal has more digits than a double can hold, so the point must be moved in the
    // text. In "5e-3" it moves three places left, giving 0.005 with the first digit at place -3.
    // Surplus zeros and a plus sign go: "007.10e1" becomes 71. Zero loses its sign and has no
    // first digit, hence nullopt.
    const Case cases[] = {
        {"1.2345678901234567890123e20", "123456789012345678901.23", 20},
        {"-1.25E+3", "-1250", 3},
        {"5e-3", "0.005", -3},
        {"-12.5e-1", "-1.25", 0},
        {"1.234567890123456789e18", "1234567890123456789", 18},
        {"123.40", "123.4", 2},
        {"007.10e1", "71", 1},
        {"123456789012345678901234567890", "123456789012345678901234567890", 29},
        {"1e-40", "0.0000000000000000000000000000000000000001", -40},
        {"+.5e1", "5", 0},
        {"5.E-1", "0.5", -1},
        {"-0.0e5", "0", std::nullopt},
        {"0", "0", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(plain_decimal(c.literal), c.plain) << c.literal;
        EXPECT_EQ(first_digit_place(c.literal), c.first_place) << c.literal;
    }
    // Both exponents lie beyond a double's range, so the place cannot come from a converted value.
    EXPECT_EQ(first_digit_place("-2.5e-350"), -350);
    EXPECT_EQ(first_digit_place("1e400"), 400);
}

TEST(ExactNumber, NearestDoubleReadsBackOnlyAsTheLiteralsOwnValue) {
    struct Case {
        const char *literal;
        bool reads_back;
    };
    // "+2.5E-7" passes although no double equals it exactly; what counts is that the double leads
    // back to the same decimal. The long 0.1… literal fails because its last digit is lost.
    const Case cases[] = {
        {"0.5e1", true},
        {"+2.5E-7", true},
        {"-0.0", true},
        {"100000000000000000000", true},
        {"0.1000000000000000000001", false},
        {"1.2345678901234567890123e20", false},
        {"1e-400", false},
        {"1e400", false},
    };
    for (const auto &c : cases) EXPECT_EQ(nearest_double_reads_back(c.literal), c.reads_back) << c.literal;
}

TEST(ExactNumber, NearestDoubleBeyondTheDoublesIsAZeroOrAnInfinityOfTheSign) {
    EXPECT_EQ(nearest_double("+1.5"), 1.5);
    EXPECT_EQ(nearest_double("1e-400"), 0.0);
    EXPECT_FALSE(std::signbit(nearest_double("1e-400")));
    // -0.0 equals 0.0 in a comparison, so the sign needs signbit.
    EXPECT_TRUE(std::signbit(nearest_double("-2.5e-350")));
    EXPECT_EQ(nearest_double("-2.5e-350"), 0.0);
    EXPECT_EQ(nearest_double("1e400"), HUGE_VAL);
    EXPECT_EQ(nearest_double("-1e400"), -HUGE_VAL);
}

}  // namespace
}  // namespace morvex::records

// Floats widened to the double of their own shortest digits, as the answers and exports show them:
// whole numbers past 2^24 among them, whose exact value has more digits than the float needs.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "records/float_text.hpp"

namespace morvex::records {
namespace {

TEST(WidenedShortest, ShowsTheFloatsOwnShortestDigits) {
    const struct {
        float value;
        const char *shown;
    } cases[] = {
        {0.1f, "0.1"},
        {123456789.0f, "123456790.0"},  // the float's exact value is 123456792
        {16777217.0f, "16777216.0"},
        {-56872648704.0f, "-56872650000.0"},
        {1e20f, "100000000000000000000.0"},
        {2396459.75f, "2396459.8"},  // halfway between two shortest: the even one
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {-0.0f, "-0.0"},
    };
    for (const auto &c : cases) {
        std::string shown;
        append_shortest_float(shown, widened_shortest(c.value));
        EXPECT_EQ(shown, c.shown);
    }
}

}  // namespace
}  // namespace morvex::records

// Reading the side a Result does not hold is a caller's fault: the checked builds stop there with
// the reason instead of reading a variant's other alternative.
#include "runtime/result.hpp"

#include <gtest/gtest.h>

#include <string>

namespace morvex::runtime {
namespace {

TEST(ResultDeathTest, ReadingTheSideItDoesNotHoldStopsWithTheReason) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Result<std::string> failed = make_error("no such table");
    const Result<std::string> succeeded = std::string("rows");
    EXPECT_DEATH(static_cast<void>(failed.value()), "value\\(\\) of a failed Result");
    EXPECT_DEATH(static_cast<void>(Result<std::string>(make_error("gone")).value()), "value\\(\\) of a failed Result");
    EXPECT_DEATH(static_cast<void>(succeeded.message()), "error\\(\\) of a successful Result");
    EXPECT_EQ(failed.message(), "no such table");
    EXPECT_EQ(succeeded.value(), "rows");
}

}  // namespace
}  // namespace morvex::runtime

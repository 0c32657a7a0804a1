// Where a JSON value ends, found without parsing: a string ends at the first quote that no escape
// takes, however many backslashes stand before it.
#include <gtest/gtest.h>

#include "records/json_scan.hpp"

namespace morvex::records {
namespace {

TEST(JsonScan, AStringEndsAtTheFirstQuoteNoEscapeTakes) {
    struct Case {
        std::string text;
        std::optional<std::size_t> end;
    };
    const Case cases[] = {
        {R"("")", 2},
        {R"("abc", 1)", 5},
        {R"("a\"b")", 6},
        {R"("a\\")", 5},
        {R"("a\\\"b")", 8},
        {R"("\\\\" ")", 6},
        {R"("\"\"")", 6},
        {R"(["a\"]", "b"], 1)", 13},
        {R"("abc)", std::nullopt},
        {R"("abc\")", std::nullopt},
        {R"("\)", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(json_value_end(c.text, 0), c.end);
    }
}

}  // namespace
}  // namespace morvex::records

// Which number formats mark a cell as a date or time: built-in format numbers and format codes with
// quoted text, escapes, colours, conditions, locales and elapsed-time brackets.
#include <gtest/gtest.h>

#include "workbook/number_formats.hpp"

namespace morvex::workbook::testing {
namespace {

TEST(NumberFormats, KnowsTheBuiltInDateFormats) {
    for (std::uint32_t id : {14u, 18u, 22u, 27u, 36u, 45u, 47u, 50u, 58u})
        EXPECT_TRUE(is_builtin_date_format(id)) << id;
    for (std::uint32_t id : {0u, 1u, 9u, 13u, 23u, 26u, 37u, 44u, 48u, 49u, 59u, 164u})
        EXPECT_FALSE(is_builtin_date_format(id)) << id;
}

TEST(NumberFormats, ReadsDateTokensOnlyOutsideLiteralText) {
    const std::pair<const char *, bool> cases[] = {
        {"yyyy-mm-dd", true},
        {"d/m/yy h:mm", true},
        {"hh:mm AM/PM", true},
        {"[h]:mm:ss", true},
        {"[ss]", true},
        {"[$-409]mmm d", true},
        {"[Red][<0]yyyy", true},
        {"General", false},
        {"@", false},
        {"0.00E+00", false},
        {"#,##0 \"days\"", false},
        {"0\\d", false},
        {"_(0_)", false},
        {"*s0", false},
        {"[Red]0.00", false},
        {"0;[Red]dd", false},  // only the first section decides
        {"\"unclosed", false},
        {"[unclosed", false},
        {"", false},
    };
    for (const auto &[code, is_date] : cases) EXPECT_EQ(is_date_format_code(code), is_date) << code;
}

}  // namespace
}  // namespace morvex::workbook::testing

// The page's computed background colour as the window takes it: opaque rgb() only.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "shell/page_colour.hpp"

namespace morvex::shell {
namespace {

// Flattens the result to one string, so a refusal and a colour fit the same table column: no value
// gives "none", an opaque black "0,0,0,255".
std::string shown(std::optional<Rgba> colour) {
    if (!colour) return "none";
    return std::to_string(colour->red) + "," + std::to_string(colour->green) + "," + std::to_string(colour->blue) +
           "," + std::to_string(colour->alpha);
}

// Spaces around the numbers and after the closing parenthesis are accepted, while a channel of
// 256, a fraction, a sign, a missing channel or trailing text refuses the whole colour.
TEST(PageColour, OnlyAnOpaqueComputedColourIsTaken) {
    const struct {
        const char *text;
        const char *expected;
    } cases[] = {
        {"rgb(253, 246, 227)", "253,246,227,255"},
        {"rgb(0,0,0)", "0,0,0,255"},
        {"rgb( 30 , 30 , 34 ) ", "30,30,34,255"},
        {"rgba(0, 0, 0, 0)", "none"},
        {"rgba(255, 255, 255, 0.5)", "none"},
        {"rgb(256, 0, 0)", "none"},
        {"rgb(1.5, 0, 0)", "none"},
        {"rgb(-1, 0, 0)", "none"},
        {"rgb(1, 2)", "none"},
        {"rgb(1, 2, 3", "none"},
        {"rgb(1, 2, 3) x", "none"},
        {"#ffffff", "none"},
        {"", "none"},
    };
    // The rows share this one check, so the input is printed to tell which failed; the rest still
    // run.
    for (const auto &row : cases) EXPECT_EQ(shown(parse_computed_colour(row.text)), row.expected) << row.text;
}

}  // namespace
}  // namespace morvex::shell

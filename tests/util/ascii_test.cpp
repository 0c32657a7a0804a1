// The byte-wise helpers every layer shares: case folding changes A-Z / a-z only, for every byte,
// checked against the C library's folding in the "C" locale; and the U+0000 test.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>

#include "util/ascii.hpp"

namespace morvex::util {
namespace {

TEST(Ascii, EveryByteFoldsAsTheCLocaleFoldsIt) {
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        EXPECT_EQ(ascii_lower(c), static_cast<char>(std::tolower(byte))) << byte;
        EXPECT_EQ(ascii_upper(c), static_cast<char>(std::toupper(byte))) << byte;
        EXPECT_TRUE(ascii_iequals(std::string(1, ascii_lower(c)), std::string(1, ascii_upper(c)))) << byte;
    }
}

TEST(Ascii, HoldsNulAnywhereInTheText) {
    using namespace std::string_literals;
    EXPECT_FALSE(holds_nul(""));
    EXPECT_FALSE(holds_nul("plain \xC3\xA9"));
    EXPECT_TRUE(holds_nul("\0"s));
    EXPECT_TRUE(holds_nul("a\0b"s));
    EXPECT_TRUE(holds_nul("end\0"s));
}

}  // namespace
}  // namespace morvex::util

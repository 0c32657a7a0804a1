// The dropping of a plain dump's own restrict lines, fed whole and one byte at a time: only the
// leading "\restrict" and its matching closing "\unrestrict" become empty lines.
#include <gtest/gtest.h>

#include "backup/script_restrict_filter.hpp"

namespace morvex::backup {
namespace {

// The piece size must be above zero, or the loop would never advance. An empty script skips the
// loop, so its result comes from finish() alone.
std::string filtered(std::string_view script, std::size_t piece) {
    ScriptRestrictFilter filter;
    std::string out;
    // substr shortens the last piece to what is left: 10 bytes in pieces of 4 go in as 4, 4 and 2.
    for (std::size_t at = 0; at < script.size(); at += piece) out += filter.feed(script.substr(at, piece));
    // A closing line counts only if no statement follows it, which feed() cannot know, so the
    // verdict may have to wait for finish().
    return out + filter.finish();
}

TEST(ScriptRestrictFilter, DropsOnlyTheScriptsOwnOpeningAndClosingLines) {
    const std::string long_comment = "-- " + std::string(10000, 'x') + "\n";
    struct Case {
        const char *label;
        std::string script;
        std::string expected;
    };
    // A dropped line keeps its line break, so later lines keep their numbers; a closing line that
    // had no break leaves nothing.
    const Case cases[] = {
        {"a plain dump",
         "--\n-- dump\n--\n\n\\restrict K1\n\nSET x = 1;\nCOPY t FROM stdin;\n1\n\\.\n\n--\n\\unrestrict K1\n\n",
         "--\n-- dump\n--\n\n\n\nSET x = 1;\nCOPY t FROM stdin;\n1\n\\.\n\n--\n\n\n"},
        {"without a final line break", "\\restrict K1\nSELECT 1;\n\\unrestrict K1", "\nSELECT 1;\n"},
        {"no restrict line: nothing changes", "SELECT 1;\n\\unrestrict K1\n", "SELECT 1;\n\\unrestrict K1\n"},
        {"a restrict line after a statement stays", "SELECT 1;\n\\restrict K1\n", "SELECT 1;\n\\restrict K1\n"},
        {"an unrestrict line that is not the last stays", "\\restrict K1\n\\unrestrict K1\nSELECT 1;\n",
         "\n\\unrestrict K1\nSELECT 1;\n"},
        {"another key stays", "\\restrict K1\nSELECT 1;\n\\unrestrict K2\n", "\nSELECT 1;\n\\unrestrict K2\n"},
        {"extra words make another command", "\\restrict K1 x\n\\! id\n", "\\restrict K1 x\n\\! id\n"},
        {"long comments pass", long_comment + "\\restrict K1\n" + long_comment + "\\unrestrict K1\n",
         long_comment + "\n" + long_comment + "\n"},
        {"a long line is no restrict line", "\\restrict " + std::string(5000, 'k') + "\n",
         "\\restrict " + std::string(5000, 'k') + "\n"},
    };
    for (const auto &c : cases) {
        // One more than the size puts the whole script into a single feed() and would stay above
        // zero even for an empty script.
        EXPECT_EQ(filtered(c.script, c.script.size() + 1), c.expected) << c.label;
        // Here every command is split across calls, so a filter that judged each piece alone would
        // fail.
        EXPECT_EQ(filtered(c.script, 1), c.expected) << c.label << ", byte by byte";
    }
}

}  // namespace
}  // namespace morvex::backup

// The generator's HTML scanner: which script elements count as inline, and the exact text of each,
// which is what a browser hashes against the content-security policy.
#include "inline_scripts.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the scanner over short pieces of HTML and compares the list of script texts it returns, in
// order, with the list written in the table. A case with several elements also shows that skipping
// one does not stop the search for the next.
struct Case {
    const char *label;
    std::string html;
    std::vector<std::string> scripts;
};

TEST(InlineScripts, FindsExactlyTheScriptsWithoutSrc) {
    // An empty list means no inline script was found, while a list with one empty string means an
    // inline script without text, as for <script></script>. White space inside the element is part
    // of the expected text.
    const std::vector<Case> cases = {
        {"plain", "<head><script>\n  a();\n</script></head>", {"\n  a();\n"}},
        {"external is skipped", "<script src=\"/a.js\"></script><script>b()</script>", {"b()"}},
        {"module without src counts", "<script type=\"module\">m()</script>", {"m()"}},
        {"module with src is skipped", "<script type=\"module\" crossorigin src=\"/x.js\"></script>", {}},
        {"upper case tags", "<SCRIPT>c()</SCRIPT >", {"c()"}},
        {"src in capitals, unquoted", "<script SRC=/a.js></script>", {}},
        {"'>' inside a quoted attribute", "<script data-x=\"a>b\" >d()</script>", {"d()"}},
        {"attribute merely ending in src", "<script data-src=\"/a.js\">e()</script>", {"e()"}},
        {"src as an attribute value only", "<script type=src>f()</script>", {"f()"}},
        {"element named scripts is not a script", "<scripts>x</scripts><script>g()</script>", {"g()"}},
        {"attributes over lines", "<script\n  src=\"/a.js\"\n></script>", {}},
        {"empty script", "<script></script>", {""}},
        {"unterminated runs to the end", "<script>h()", {"h()"}},
        {"no scripts", "<html><body><div id=\"root\"></div></body></html>", {}},
    };
    for (const auto &c : cases) {
        // The result is copied into plain strings to compare it with the table.
        const auto found = morvex::embed::inline_scripts(c.html);
        EXPECT_EQ(std::vector<std::string>(found.begin(), found.end()), c.scripts) << c.label;
    }
}

}  // namespace

// The text-protocol form of a prepared statement: only the placeholders the session reads as such
// are replaced, each by one string literal for the session's backslashes, and a statement whose
// placeholders are not one per text, or stand elsewhere under ANSI_QUOTES, is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mysql_common/parameter_literals.hpp"

namespace morvex::db::mysql_common {
namespace {

std::string written(const std::string &sql, const std::vector<std::string> &texts, Backslashes backslashes) {
    auto literal = with_parameter_literals(sql, texts, backslashes);
    return literal ? *literal : "refused: " + literal.error().message;
}

TEST(ParameterLiterals, OnlyThePlaceholdersTheSessionReadsAreReplaced) {
    const struct {
        const char *sql;
        std::vector<std::string> texts;
        Backslashes backslashes;
        std::string literal;
    } cases[] = {
        {"SELECT a FROM t WHERE s = ? AND n = ?",
         {"it's", "18446744073709551616"},
         Backslashes::escape,
         "SELECT a FROM t WHERE s = 'it''s' AND n = '18446744073709551616'"},
        {"SELECT ?", {R"(a\'b\)"}, Backslashes::escape, R"(SELECT 'a\\''b\\')"},
        {"SELECT ?", {R"(a\'b\)"}, Backslashes::plain, R"(SELECT 'a\''b\')"},
        {"SELECT ?", {std::string("nul\0", 4)}, Backslashes::escape, std::string("SELECT 'nul\0'", 13)},
        {"SELECT '?', `?`, ? -- ?\n, ? # ?\n /* ? */",
         {"x", "y"},
         Backslashes::escape,
         "SELECT '?', `?`, 'x' -- ?\n, 'y' # ?\n /* ? */"},
        {"SELECT /*!100000 ? */ ?", {"x", "y"}, Backslashes::escape, "SELECT /*!100000 'x' */ 'y'"},
        // Without escapes '\' ends the string, and "\" is stepped over alike as a string or a name.
        {R"(SELECT '\', ?, "\", ?)", {"x", "y"}, Backslashes::plain, R"(SELECT '\', 'x', "\", 'y')"},
        // A word before the quote would prefix the literal.
        {"SELECT N?, _latin1?", {"x", "y"}, Backslashes::escape, "SELECT N 'x', _latin1 'y'"},
        {"SELECT ?, ?",
         {"x"},
         Backslashes::escape,
         "refused: error with configuration: the statement takes 2 parameters, 1 were given"},
        {"SELECT '?'",
         {"x"},
         Backslashes::escape,
         "refused: error with configuration: the statement takes 0 parameters, 1 were given"},
        // With escapes, "\" ..." is a string that goes on, or a name that ends at the second quote.
        {R"(SELECT "\", ?, "?")",
         {"x"},
         Backslashes::escape,
         "refused: error with configuration: the statement's placeholders stand elsewhere under ANSI_QUOTES"},
    };
    for (const auto &c : cases) EXPECT_EQ(written(c.sql, c.texts, c.backslashes), c.literal) << c.sql;
}

}  // namespace
}  // namespace morvex::db::mysql_common

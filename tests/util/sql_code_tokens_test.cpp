// SQL Server's reading of code tokens: which quotes make literals and names, which comments hide
// code (block comments nest), and the marks of other dialects that SQL Server reads as plain code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/sql/code_tokens.hpp"

namespace morvex::util::sql {
namespace {

// Every token as "<kind> <text>": W word, N name, L literal, S symbol.
std::vector<std::string> sql_server_tokens(std::string_view code) {
    CodeScanner scanner(code, Reading::SqlServer);
    std::vector<std::string> tokens;
    for (auto token = scanner.next_token(); token; token = scanner.next_token()) {
        static constexpr char kinds[] = {'W', 'N', 'L', 'S'};
        tokens.push_back(std::string(1, kinds[static_cast<int>(token->kind)]) + " " + token->text);
    }
    return tokens;
}

TEST(SqlServerReading, QuotesCommentsAndTheMarksItReadsAsCode) {
    using Tokens = std::vector<std::string>;
    const struct {
        const char *code;
        Tokens tokens;
    } cases[] = {
        {"SELECT N'it''s', 'a\\'", {"W SELECT", "W N", "L 'it''s'", "S ,", "L 'a\\'"}},
        {"[a]]b] \"c\"\"d\"", {"N [a]]b]", "N \"c\"\"d\""}},
        {"[open", {"N [open"}},
        {"/* a /* b */ c */ x -- y\nz", {"W X", "W Z"}},
        {"/* not closed /* */ x", {}},
        {"$a$ 'x' $a$", {"S $", "W A$", "L 'x'", "S $", "W A$"}},
        {"E'\\' x '", {"W E", "L '\\'", "W X", "L '"}},
        {"`a` #t", {"S `", "W A", "S `", "S #", "W T"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(sql_server_tokens(c.code), c.tokens);
    }
}

}  // namespace
}  // namespace morvex::util::sql

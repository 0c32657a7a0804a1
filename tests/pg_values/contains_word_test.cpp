// The whole-word search: words outside quoted literals and identifiers, any letter case, and
// Unicode letters and digits as word characters.
#include <gtest/gtest.h>

#include "db/pg_common/contains_word.hpp"

namespace morvex::db::pg_common {
namespace {

// The search masks closed quotes first and then checks the characters on both sides of a match, so
// a letter, digit or underscore next to the word rules it out.
TEST(ContainsWord, WholeWordsOutsideQuotes) {
    struct Case {
        const char *label;
        const char *statement;
        bool expected;
    };
    const Case cases[] = {
        {"clause", "INSERT INTO t VALUES (1) RETURNING id", true},
        {"lower case", "insert into t values (1) returning id", true},
        {"mixed case", "DELETE FROM t ReTuRnInG *", true},
        {"at the end", "DELETE FROM t RETURNING", true},
        {"followed by a symbol", "DELETE FROM t RETURNING*", true},
        {"in a comment, which is not masked", "-- RETURNING\nDELETE FROM t", true},
        {"in a string literal", "UPDATE t SET a = 'returning'", false},
        {"in a quoted identifier", "UPDATE \"returning\" SET a = 1", false},
        {"in a dollar-quoted string", "SELECT $$ RETURNING $$", false},
        {"after an escaped quote in an E string", "SELECT E'a\\' RETURNING '", false},
        {"a quote left open: the whole text", "UPDATE t SET a = 'RETURNING", true},
        {"joined by an underscore", "SELECT returning_id FROM t", false},
        {"longer word", "SELECT RETURNINGS", false},
        {"joined by a leading digit", "SELECT 1RETURNING", false},
        {"joined by a letter outside ASCII", "SELECT éRETURNING", false},
        {"joined by a digit outside ASCII", "SELECT RETURNING\u0663", false},
        {"only the ASCII letters change case", "DELETE FROM t return\u0131ng", false},
        {"absent", "SELECT 1", false},
        {"empty", "", false},
    };
    for (const auto &c : cases) EXPECT_EQ(contains_word(c.statement, "RETURNING"), c.expected) << c.label;
}

}  // namespace
}  // namespace morvex::db::pg_common

// Statement splitting, literal masking and keyword reading per dialect: quotes and their escapes,
// E strings, dollar quotes, comments, routine bodies, and non-ASCII text inside quotes and names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "util/sql/statements.hpp"

namespace morvex::util::sql {
namespace {

using Statements = std::vector<std::string>;

constexpr SqlDialect all_dialects[] = {SqlDialect::Generic, SqlDialect::PostgreSql, SqlDialect::MySql};

const char *dialect_name(SqlDialect dialect) {
    switch (dialect) {
        case SqlDialect::Generic: return "Generic";
        case SqlDialect::PostgreSql: return "PostgreSql";
        case SqlDialect::MySql: return "MySql";
    }
    return "?";
}

struct SplitCase {
    const char *label;
    std::string script;
    std::vector<SqlDialect> dialects;  // empty: every dialect
    Statements expected;
};

void expect_splits(const std::vector<SplitCase> &cases) {
    for (const auto &c : cases) {
        const auto dialects = c.dialects.empty() ? std::vector<SqlDialect>(std::begin(all_dialects), std::end(all_dialects))
                                                 : c.dialects;
        for (SqlDialect dialect : dialects) {
            EXPECT_EQ(split_statements(c.script, dialect), c.expected) << c.label << " in " << dialect_name(dialect);
        }
    }
}

TEST(SplitStatements, QuotesAndComments) {
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql;
    expect_splits({
        {"only semicolons", ";;  ;", {}, {}},
        {"plain", "SELECT 1; SELECT 2;", {}, {"SELECT 1", "SELECT 2"}},
        {"semicolon in a string", "SELECT 'a;b'; SELECT 2", {}, {"SELECT 'a;b'", "SELECT 2"}},
        {"doubled quotes", "SELECT 'a'';b', \"x\"\";y\"; SELECT 2", {}, {"SELECT 'a'';b', \"x\"\";y\"", "SELECT 2"}},
        {"backslash escapes", R"(SELECT 'it\'s'; SELECT 2)", {M}, {R"(SELECT 'it\'s')", "SELECT 2"}},
        {"backslash does not escape", R"(SELECT 'it\'s'; SELECT 2)", {G, P}, {R"(SELECT 'it\'s'; SELECT 2)"}},
        {"escaped double quote", R"(SELECT "a\";b"; SELECT 2)", {M}, {R"(SELECT "a\";b")", "SELECT 2"}},
        {"E string", R"(SELECT E'a\'b'; SELECT 2)", {P}, {R"(SELECT E'a\'b')", "SELECT 2"}},
        {"e at the start", R"(e'a\';b'; SELECT 2)", {P}, {R"(e'a\';b')", "SELECT 2"}},
        {"e after a word character", R"(SELECT xe'a\'b'; SELECT 2)", {P}, {R"(SELECT xe'a\'b'; SELECT 2)"}},
        {"e after a non-ASCII letter", "SELECT \xC3\xA9" R"(e'a\'b'; SELECT 2)", {P},
         {"SELECT \xC3\xA9" R"(e'a\'b'; SELECT 2)"}},
        {"backquotes", "SELECT `a;``b`; SELECT 2", {}, {"SELECT `a;``b`", "SELECT 2"}},
        {"brackets", "SELECT [a;b]; SELECT 2", {}, {"SELECT [a;b]", "SELECT 2"}},
        {"dashes without blank", "SELECT 1--1; SELECT 2", {M}, {"SELECT 1--1", "SELECT 2"}},
        {"dash comment", "SELECT 1--1; SELECT 2", {G, P}, {"SELECT 1--1; SELECT 2"}},
        {"dash comment before a tab", "SELECT 1 --\t;\nSELECT 2", {M}, {"SELECT 1 --\t;\nSELECT 2"}},
        {"dashes ending the text", "SELECT 1; --", {}, {"SELECT 1", "--"}},
        {"trailing comment", "SELECT 1; -- done", {}, {"SELECT 1", "-- done"}},
        {"hash comment", "SELECT 1 # a;b\n; SELECT 2", {M}, {"SELECT 1 # a;b", "SELECT 2"}},
        {"hash is ordinary", "SELECT 1 # a;b", {G, P}, {"SELECT 1 # a", "b"}},
        {"block comment", "SELECT /* ; */ 1; SELECT 2", {}, {"SELECT /* ; */ 1", "SELECT 2"}},
        {"unterminated block comment", "SELECT 1 /* ; SELECT 2", {}, {"SELECT 1 /* ; SELECT 2"}},
        {"unterminated quote", "SELECT 'a; SELECT 2", {}, {"SELECT 'a; SELECT 2"}},
        {"comment hides a quote", "SELECT 1 -- it's\n; SELECT 2", {}, {"SELECT 1 -- it's", "SELECT 2"}},
    });
}

TEST(SplitStatements, DollarQuotes) {
    expect_splits({
        {"empty tag", "CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql; SELECT 2", {},
         {"CREATE FUNCTION f() RETURNS int AS $$ SELECT 1; $$ LANGUAGE sql", "SELECT 2"}},
        {"named tag", "CREATE FUNCTION f() RETURNS int AS $body$ SELECT 1; $body$ LANGUAGE sql; SELECT 2", {},
         {"CREATE FUNCTION f() RETURNS int AS $body$ SELECT 1; $body$ LANGUAGE sql", "SELECT 2"}},
        {"other tags inside", "SELECT $a$ $b$; $A$ ; $a$; SELECT 2", {}, {"SELECT $a$ $b$; $A$ ; $a$", "SELECT 2"}},
        {"non-ASCII tag", "SELECT $\xC3\xA9$;$\xC3\xA9$; SELECT 2", {}, {"SELECT $\xC3\xA9$;$\xC3\xA9$", "SELECT 2"}},
        {"parameters", "SELECT $1, $2; SELECT 3", {}, {"SELECT $1, $2", "SELECT 3"}},
        {"unterminated", "SELECT $x$ ; SELECT 2", {}, {"SELECT $x$ ; SELECT 2"}},
    });
}

TEST(SplitStatements, RoutineBodies) {
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql;
    const std::string trigger =
        "CREATE TRIGGER t AFTER INSERT ON a BEGIN UPDATE b SET n = CASE WHEN n > 0 THEN n + 1 END; END";
    const std::string procedure =
        "CREATE PROCEDURE p() BEGIN IF x THEN SELECT 1; END IF; CASE y WHEN 1 THEN SELECT 2; END CASE; END";
    expect_splits({
        {"trigger with CASE", trigger + "; SELECT 1", {}, {trigger, "SELECT 1"}},
        {"transaction without routine", "BEGIN; INSERT INTO t VALUES (1); COMMIT;", {},
         {"BEGIN", "INSERT INTO t VALUES (1)", "COMMIT"}},
        {"BEGIN TRANSACTION inside a body", "CREATE PROCEDURE p AS BEGIN BEGIN TRANSACTION; COMMIT; END; SELECT 1", {},
         {"CREATE PROCEDURE p AS BEGIN BEGIN TRANSACTION; COMMIT; END", "SELECT 1"}},
        {"BEGIN TRAN opens no block", "CREATE PROCEDURE p AS BEGIN TRAN; SELECT 1", {},
         {"CREATE PROCEDURE p AS BEGIN TRAN", "SELECT 1"}},
        {"BEGIN DISTRIBUTED opens no block", "CREATE PROCEDURE p AS BEGIN\n DISTRIBUTED TRANSACTION; SELECT 1", {},
         {"CREATE PROCEDURE p AS BEGIN\n DISTRIBUTED TRANSACTION", "SELECT 1"}},
        {"END IF, END CASE before semicolons", procedure + "; SELECT 3", {}, {procedure, "SELECT 3"}},
        // Outside MySQL, END CASE counts as one word only right before a semicolon; otherwise the
        // CASE opens again.
        {"END CASE mid-statement", "CREATE TRIGGER t BEGIN SELECT CASE WHEN 1 THEN 2 END CASE WHEN 3 THEN 4 END; END; SELECT 1",
         {G, P}, {"CREATE TRIGGER t BEGIN SELECT CASE WHEN 1 THEN 2 END CASE WHEN 3 THEN 4 END; END", "SELECT 1"}},
        {"END CASE mid-statement", "CREATE TRIGGER t BEGIN SELECT CASE WHEN 1 THEN 2 END CASE WHEN 3 THEN 4 END; END; SELECT 1",
         {M}, {"CREATE TRIGGER t BEGIN SELECT CASE WHEN 1 THEN 2 END CASE WHEN 3 THEN 4 END", "END", "SELECT 1"}},
        {"END LOOP not before a semicolon", "CREATE PROCEDURE p BEGIN x: LOOP SELECT 1; END LOOP x; END; SELECT 2", {M},
         {"CREATE PROCEDURE p BEGIN x: LOOP SELECT 1; END LOOP x; END", "SELECT 2"}},
        {"END LOOP not before a semicolon", "CREATE PROCEDURE p BEGIN x: LOOP SELECT 1; END LOOP x; END; SELECT 2", {G, P},
         {"CREATE PROCEDURE p BEGIN x: LOOP SELECT 1; END LOOP x", "END", "SELECT 2"}},
        {"depth never below zero", "CREATE TRIGGER t END END; SELECT 1", {}, {"CREATE TRIGGER t END END", "SELECT 1"}},
        {"splitting semicolon ends the routine", "CREATE FUNCTION f() AS 'x'; BEGIN; SELECT 1; COMMIT", {},
         {"CREATE FUNCTION f() AS 'x'", "BEGIN", "SELECT 1", "COMMIT"}},
        {"keyword inside a longer word", "SELECT functions BEGIN; SELECT 2", {}, {"SELECT functions BEGIN", "SELECT 2"}},
        {"keyword after a non-ASCII letter", "SELECT \xC3\xA9" "function BEGIN; SELECT 2", {},
         {"SELECT \xC3\xA9" "function BEGIN", "SELECT 2"}},
        {"keyword after punctuation", "SELECT -function BEGIN; SELECT 2", {}, {"SELECT -function BEGIN; SELECT 2"}},
        {"keywords in quotes and comments", "SELECT 'function' /* trigger */; BEGIN; SELECT 2", {},
         {"SELECT 'function' /* trigger */", "BEGIN", "SELECT 2"}},
    });
}

TEST(SplitStatements, NonAsciiTextIsKeptByteForByte) {
    const std::string unicode = "SELECT '\xC3\xA9;\xE4\xB8\xAD', \"na\xC3\xAFve;\" FROM t\xC3\xBC";
    expect_splits({
        {"multi-byte code points", "\xE3\x80\x80" + unicode + ";\xC2\xA0SELECT 2\xE3\x80\x80", {}, {unicode, "SELECT 2"}},
        {"malformed bytes", "SELECT '\xFF;'; \xC3(", {}, {"SELECT '\xFF;'", "\xC3("}},
    });
}

TEST(MaskQuotedLiterals, ReplacesEachQuotedCodePointByOneSpace) {
    const auto G = SqlDialect::Generic, P = SqlDialect::PostgreSql, M = SqlDialect::MySql;
    const struct {
        const char *label;
        std::string text;
        std::vector<SqlDialect> dialects;
        std::optional<std::string> expected;
    } cases[] = {
        {"doubled quote", "a = 'x''y'", {G, P, M}, "a = '    '"},
        {"unterminated", "'abc", {G, P, M}, std::nullopt},
        {"brackets quote", "[a b]", {G}, "[   ]"},
        {"brackets are ordinary", "[a b]", {P, M}, "[a b]"},
        {"double quotes and backquotes", "\"a\"\"b\" `c``d`", {G, P, M}, "\"    \" `    `"},
        {"backslash escapes", R"('a\'b' "c\"d")", {M}, "'    ' \"    \""},
        {"backslash does not escape", R"('a\'b')", {G, P}, std::nullopt},
        {"E string", R"(E'a\'b' 'c\')", {P}, "E'    ' '  '"},
        {"escaped backslash at the end", R"('a\)", {M}, std::nullopt},
        {"comments are not recognised", "-- it's", {G, P, M}, std::nullopt},
        {"multi-byte code points", "x = '\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80' AND \"\xC3\xBC\" = 1", {G, P, M},
         "x = '   ' AND \" \" = 1"},
        {"malformed bytes", "\xFF'\xC3' \xC3", {G, P, M}, "\xFF' ' \xC3"},
        {"nothing quoted", "a = 1", {G, P, M}, "a = 1"},
    };
    for (const auto &c : cases) {
        for (SqlDialect dialect : c.dialects) {
            EXPECT_EQ(mask_quoted_literals(c.text, dialect), c.expected) << c.label << " in " << dialect_name(dialect);
        }
    }
}

TEST(LeadingComments, SkippedWithAnyMarker) {
    const struct {
        std::string text;
        std::string rest;
    } cases[] = {
        {"-- c\n/* d */ SELECT", "SELECT"},
        {"/* open", ""},
        {"-- no line feed", ""},
        {"# note\n\xE3\x80\x80SELECT 1 -- keep", "SELECT 1 -- keep"},
        {"/*/ x */SELECT", "SELECT"},
        {"SELECT /* c */", "SELECT /* c */"},
    };
    for (const auto &c : cases) EXPECT_EQ(skip_leading_comments(c.text), c.rest) << c.text;
}

TEST(LeadingKeywords, WordsCutAtBlanksParenthesesAndSemicolons) {
    EXPECT_EQ(leading_keywords("create table(x int)", 3), "CREATE TABLE X");
    EXPECT_EQ(leading_keywords("/* c */ insert;into\xE3\x80\x80t values", 5), "INSERT INTO T VALUES");
    EXPECT_EQ(leading_keywords("select \xC3\xA9t\xC3\xA9", 2), "SELECT \xC3\xA9T\xC3\xA9");
    EXPECT_EQ(leading_keywords("  -- only a comment", 2), "");
    EXPECT_EQ(leading_words("begin work", 1), (std::vector<std::string>{"BEGIN"}));
}

TEST(StartsWithAnyKeyword, PlainPrefixAfterComments) {
    const struct {
        const char *label;
        std::string text;
        std::vector<std::string_view> keywords;
        bool expected;
    } cases[] = {
        {"no word boundary", "SELECTED", {"SELECT"}, true},
        {"after comments", "  -- x\n /* y */ with a as (select 1)", {"SELECT", "WITH"}, true},
        {"keyword case", "show tables", {"Show"}, true},
        {"no match", "insert into t", {"SELECT", "WITH"}, false},
        {"empty keyword", "anything", {""}, true},
        {"empty text", "", {"SELECT"}, false},
        {"only ASCII is folded", "s\xC3\xA9lect", {"S\xC3\x89LECT"}, false},
        {"non-ASCII keyword", "\xC3\xA9t\xC3\xA9", {"\xC3\xA9T"}, true},
    };
    for (const auto &c : cases) EXPECT_EQ(starts_with_any_keyword(c.text, c.keywords), c.expected) << c.label;
}

TEST(KeywordAt, WholeWordAndLength) {
    const struct {
        const char *label;
        std::u32string text;
        std::size_t index;
        std::string keyword;
        bool matched;
    } cases[] = {
        {"before a semicolon", U"x BEGIN;", 2, "begin", true},
        {"at the end", U"end", 0, "END", true},
        {"followed by a letter", U"BEGINS", 0, "BEGIN", false},
        {"followed by a non-ASCII letter", U"END\u00E9", 0, "END", false},
        {"followed by a dollar", U"END$", 0, "END", true},
        {"text too short", U"BEG", 0, "BEGIN", false},
        {"index past the end", U"BEGIN", 9, "BEGIN", false},
    };
    for (const auto &c : cases) {
        const auto match = keyword_at(c.text, c.index, c.keyword);
        EXPECT_EQ(match.matched, c.matched) << c.label;
        EXPECT_EQ(match.length, c.keyword.size()) << c.label;
    }
}

}  // namespace
}  // namespace morvex::util::sql

// Table pages of the MySQL family: the exact count and page statements (quoted names, the filter
// as typed, sort keys or else the primary key, LIMIT and OFFSET) and the refused filters.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/mysql_common/paging.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::ColumnInfo;
using records::SortDirection;
using records::SortSpec;

ColumnInfo column(std::string name, bool is_primary_key = false) {
    ColumnInfo info;
    info.name = std::move(name);
    info.data_type = "int";
    info.is_primary_key = is_primary_key;
    return info;
}

SortSpec asc(std::string name) { return {std::move(name), SortDirection::Asc}; }
SortSpec desc(std::string name) { return {std::move(name), SortDirection::Desc}; }

TEST(MySqlPageStatements, ExactTextsForSortsKeysFiltersAndNames) {
    const std::vector<ColumnInfo> keyed = {column("b", true), column("x"), column("a", true)};
    struct Case {
        std::string label;
        std::string database;
        std::string table;
        std::vector<ColumnInfo> columns;
        std::vector<SortSpec> sort;
        std::optional<std::string> filter;
        std::uint64_t offset;
        std::uint64_t limit;
        bool count;
        std::optional<std::string> count_sql;
        std::string page_sql;
    };
    const std::vector<Case> cases = {
        {"nothing to filter or order: the spaces stay", "shop", "items", {column("v")}, {}, std::nullopt, 0, 100, true,
         "SELECT COUNT(*) as cnt FROM `shop`.`items` ", "SELECT * FROM `shop`.`items`   LIMIT 100 OFFSET 0"},
        {"no sort: the listed key columns in list order, no direction", "shop", "items", keyed, {}, std::nullopt, 40,
         20, true, "SELECT COUNT(*) as cnt FROM `shop`.`items` ",
         "SELECT * FROM `shop`.`items`  ORDER BY `b`, `a` LIMIT 20 OFFSET 40"},
        {"a sort list alone, even where a key exists; names not checked against the list", "shop", "items", keyed,
         {desc("x"), asc("ghost"), desc("a")}, std::nullopt, 0, 100, true,
         "SELECT COUNT(*) as cnt FROM `shop`.`items` ",
         "SELECT * FROM `shop`.`items`  ORDER BY `x` DESC, `ghost` ASC, `a` DESC LIMIT 100 OFFSET 0"},
        {"filter as typed, its surrounding white space kept", "shop", "items", keyed, {},
         "  x > 3 AND note = 'it''s; -- # /* fine' \t", 0, 100, true,
         "SELECT COUNT(*) as cnt FROM `shop`.`items` WHERE   x > 3 AND note = 'it''s; -- # /* fine' \t",
         "SELECT * FROM `shop`.`items` WHERE   x > 3 AND note = 'it''s; -- # /* fine' \t ORDER BY `b`, `a` "
         "LIMIT 100 OFFSET 0"},
        {"a blank filter (also Unicode white space) is none", "shop", "items", {column("v")}, {}, " \t\n\u3000", 0, 100,
         true, "SELECT COUNT(*) as cnt FROM `shop`.`items` ", "SELECT * FROM `shop`.`items`   LIMIT 100 OFFSET 0"},
        {"no count: the page alone", "shop", "items", keyed, {}, "x = 1", 0, 0, false, std::nullopt,
         "SELECT * FROM `shop`.`items` WHERE x = 1 ORDER BY `b`, `a` LIMIT 0 OFFSET 0"},
        {"backticks doubled in every name", "sh`op", "it`ems ö", {column("k`ey", true)}, {}, std::nullopt, 0, 100, true,
         "SELECT COUNT(*) as cnt FROM `sh``op`.`it``ems ö` ",
         "SELECT * FROM `sh``op`.`it``ems ö`  ORDER BY `k``ey` LIMIT 100 OFFSET 0"},
        {"a sort name with a backtick, and the largest numbers in plain decimal", "shop", "items", {}, {asc("a`b")},
         std::nullopt, 18446744073709551615ULL, 18446744073709551615ULL, false, std::nullopt,
         "SELECT * FROM `shop`.`items`  ORDER BY `a``b` ASC LIMIT 18446744073709551615 OFFSET 18446744073709551615"},
        {"no columns listed: no key order", "shop", "items", {}, {}, std::nullopt, 0, 100, false, std::nullopt,
         "SELECT * FROM `shop`.`items`   LIMIT 100 OFFSET 0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const auto statements =
            page_statements(c.database, c.table, c.columns, c.offset, c.limit, c.sort, c.filter, c.count);
        ASSERT_TRUE(statements.ok()) << statements.message();
        EXPECT_EQ(statements->count, c.count_sql);
        EXPECT_EQ(statements->page, c.page_sql);
    }
}

TEST(MySqlPageStatements, RefusedFiltersNameTheirReason) {
    struct Case {
        std::string filter;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"x = 1; DROP TABLE items", "Filter rejected: statement terminator (`;`)"},
        {"x = 1 -- rest", "Filter rejected: SQL comment markers (`--` / `/* */`)"},
        {"x = 1 /*! OR 1 */", "Filter rejected: SQL comment markers (`--` / `/* */`)"},
        // "#" would hide the ORDER BY and the LIMIT that follow the filter on its line.
        {"x = 1 #", "Filter rejected: SQL comment markers (`--` / `/* */`)"},
        {"x = 1 OR `#` = 2 # hidden", "Filter rejected: SQL comment markers (`--` / `/* */`)"},
        {"x IN ( SELECT id FROM secret)", "Filter rejected: nested `(SELECT ...)` subquery"},
        {"x = 1 UNION ALL SELECT 2", "Filter rejected: `UNION SELECT` clause"},
        {"note = 'open", "Filter rejected: unterminated quoted string"},
        {R"(note = 'a\' OR 1 #)", "Filter rejected: unterminated quoted string"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter);
        for (const bool count : {true, false}) {
            const auto statements = page_statements("shop", "items", {column("x", true)}, 0, 10, {}, c.filter, count);
            ASSERT_FALSE(statements.ok());
            EXPECT_EQ(statements.message(), c.message);
        }
    }
}

// A session under NO_BACKSLASH_ESCAPES ends a string at the quote after a backslash: the filter
// must hold as one condition when read that way too, and a doubled quote stays safe in both.
TEST(MySqlPageFilter, JudgedAsTheSessionReadsBackslashes) {
    const std::string comment = "Filter rejected: SQL comment markers (`--` / `/* */`)";
    const std::string terminator = "Filter rejected: statement terminator (`;`)";
    const std::string unterminated = "Filter rejected: unterminated quoted string";
    struct Case {
        std::optional<std::string> filter;
        std::optional<std::string> escaping;  // the refusal, none when accepted
        std::optional<std::string> plain;
    };
    const std::vector<Case> cases = {
        {R"(note = 'a\' OR 1 = 1 # \'')", std::nullopt, comment},
        {R"(note = "a\" OR 1 = 1 -- \"")", std::nullopt, comment},
        {R"(note = 'it\'s')", std::nullopt, unterminated},
        {R"(note = 'x\'; SELECT \'')", std::nullopt, terminator},
        {R"(note = 'a\\b' AND tag = 'it''s')", std::nullopt, std::nullopt},
        {R"(note = 'a\')", unterminated, std::nullopt},
        {"note = 'x' #", comment, comment},
        {std::nullopt, std::nullopt, std::nullopt},
        {" \t ", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.filter.value_or("(none)"));
        const auto escaping = check_page_filter(c.filter, Backslashes::escape);
        EXPECT_EQ(escaping ? std::nullopt : std::optional<std::string>(escaping.message()), c.escaping);
        const auto plain = check_page_filter(c.filter, Backslashes::plain);
        EXPECT_EQ(plain ? std::nullopt : std::optional<std::string>(plain.message()), c.plain);
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common

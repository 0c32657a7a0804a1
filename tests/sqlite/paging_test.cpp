// Pages of real tables: counts, offsets, the order (requested or by primary key), the row filter
// and its refusals, and the column list that decides each row's width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite/catalog.hpp"
#include "db/sqlite/paging.hpp"
#include "records/json_write.hpp"
#include "sqlite/test_database.hpp"

namespace morvex::db::sqlite {
namespace {

using records::SortDirection;
using records::SortSpec;
using testing::create_sample_schema;
using testing::Json;
using testing::odd_column;
using testing::odd_table;
using testing::TestDatabase;

// GoogleTest constructs a new fixture object for each test, so every test starts with a newly
// built db_ that SetUp fills before the body runs. Tables and views that a test adds go into its
// own db_ member.
class SqlitePaging : public ::testing::Test {
protected:
    void SetUp() override { create_sample_schema(db_); }

    // A failed fetch is recorded as a non-fatal failure and an empty result is returned, so the
    // calling test carries on. Callers that index into rows or columns should assert the size
    // first. Tests that expect an error call fetch_rows directly instead.
    records::FetchRowsResult page(const std::string &table, std::uint64_t offset, std::uint64_t limit,
                                  const std::vector<SortSpec> &sort = {},
                                  const std::optional<std::string> &filter = std::nullopt) {
        auto result = fetch_rows(db_.get(), table, offset, limit, sort, filter);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.message());
        return result.ok() ? std::move(result).value() : records::FetchRowsResult{};
    }

    // The first cell of every row.
    static std::vector<Json> first_cells(const records::FetchRowsResult &page) {
        // Reads row[0] without a check, so the page must have at least one column. An empty page
        // simply gives an empty list.
        std::vector<Json> cells;
        for (const auto row : page.rows) cells.push_back(records::json_of(row[0]));
        return cells;
    }

    // Both ends are included: ids(51, 55) gives the five numbers 51 to 55. A `from` above `to`
    // gives an empty list.
    static std::vector<Json> ids(int from, int to) {
        std::vector<Json> out;
        for (int i = from; i <= to; ++i) out.emplace_back(i);
        return out;
    }

    TestDatabase db_;
};

TEST_F(SqlitePaging, CountsAllMatchingRowsAndCutsThePage) {
    struct Case {
        const char *label;
        std::uint64_t offset;
        std::uint64_t limit;
        std::vector<Json> expected_ids;
    };
    // The table holds ids 1 to 120, so offset 115 with limit 10 leaves only the five rows 116 to
    // 120. An offset past the end and a limit of 0 are both successful empty pages, not errors.
    const Case cases[] = {
        {"first page", 0, 10, ids(1, 10)},
        {"middle page", 50, 5, ids(51, 55)},
        {"last partial page", 115, 10, ids(116, 120)},
        {"beyond the end", 200, 10, {}},
        {"no rows asked for", 0, 0, {}},
    };
    for (const auto &c : cases) {
        const auto result = page("items", c.offset, c.limit);
        EXPECT_EQ(first_cells(result), c.expected_ids) << c.label;
        // The total describes the whole table whatever the page cuts out, so it stays 120 even
        // where no row comes back.
        EXPECT_EQ(result.total_rows, 120) << c.label;
        EXPECT_EQ(result.offset, c.offset) << c.label;
        EXPECT_EQ(result.limit, c.limit) << c.label;
        // The column list is expected on empty pages too, so it cannot depend on there being a
        // first row. The assertion also guards the index on the next line.
        ASSERT_EQ(result.columns.size(), 5u) << c.label;
        EXPECT_EQ(result.columns[0].name, "id") << c.label;
    }
    const auto first = page("items", 0, 1);
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(records::json_of(first.rows[0]), (std::vector<Json>{1, "item 1", 1.5, "b", nullptr}));
}

TEST_F(SqlitePaging, SortsByEveryRequestedColumnInOrder) {
    // Category 'a' sorts first and holds the multiples of 3, so descending ids within it start
    // 120, 117, 114. If the second sort column were ignored, nothing would fix the order inside
    // the category.
    const auto by_category_then_id_desc = page("items", 0, 3,
                                               {{"category", SortDirection::Asc}, {"id", SortDirection::Desc}});
    EXPECT_EQ(first_cells(by_category_then_id_desc), (std::vector<Json>{120, 117, 114}));
    const auto by_category_desc_then_name = page("items", 0, 3,
                                                 {{"category", SortDirection::Desc}, {"name", SortDirection::Asc}});
    // Names compare as text: "item 101" comes before "item 11".
    EXPECT_EQ(first_cells(by_category_desc_then_name), (std::vector<Json>{101, 104, 107}));
}

TEST_F(SqlitePaging, WithoutSortTheKeyColumnsOrderThePageInColumnOrder) {
    // The rows are chosen so that the two possible orders differ: sorting by a, then b gives y, x,
    // w, z, while the key's order (b, a) would give y, w, x, z. Insertion order, w, x, y, z,
    // differs from both.
    db_.exec("CREATE TABLE pairs (a INTEGER, b INTEGER, v TEXT, PRIMARY KEY (b, a));"
             "INSERT INTO pairs VALUES (2, 1, 'w'), (1, 2, 'x'), (1, 1, 'y'), (2, 2, 'z')");
    const auto result = page("pairs", 0, 10);
    std::vector<Json> values;
    for (const auto row : result.rows) values.push_back(records::json_of(row[2]));
    // By a, then b: the key's own order (b, a) is not used.
    EXPECT_EQ(values, (std::vector<Json>{"y", "x", "w", "z"}));
    // A table without a key pages in whatever order the engine reads it.
    EXPECT_EQ(page("notes", 0, 10).total_rows, 3);
}

TEST_F(SqlitePaging, AcceptedFiltersBecomeTheWhereClause) {
    struct Case {
        const char *label;
        std::optional<std::string> filter;
        std::int64_t total;
    };
    // A blank filter has to be dropped, since a WHERE with nothing after it is a syntax error. In
    // the quoted semicolon case no item has the odd name, so only id = 1 matches and the total is
    // 1.
    const Case cases[] = {
        {"no filter", std::nullopt, 120},
        {"blank filter is no filter", " \t\n ", 120},
        {"empty filter is no filter", "", 120},
        {"comparison", "price < 15", 9},
        {"surrounding blanks kept", "  category = 'a'  ", 40},
        {"quoted semicolon is text", "name = 'a;b' OR id = 1", 1},
        {"quoted comment marker is text", "name <> '-- x'", 120},
    };
    // The limit of 5 does not cap the total: category 'a' counts 40 matches although at most five
    // rows are returned.
    for (const auto &c : cases) EXPECT_EQ(page("items", 0, 5, {}, c.filter).total_rows, c.total) << c.label;
    // Checks the rows themselves, because a filter applied only to the count would pass the loop
    // above.
    EXPECT_EQ(first_cells(page("items", 0, 3, {}, "category = 'a'")), (std::vector<Json>{3, 6, 9}));
}

TEST_F(SqlitePaging, RefusedFiltersFailBeforeTheTableIsRead) {
    struct Case {
        const char *filter;
        const char *reason;
    };
    // Each reason is compared word for word. In the two parameter cases the UNION stands between
    // two quote characters, so a check that took those quotes for a string literal would skip over
    // it. UNION VALUES is reported under the same reason as UNION SELECT.
    const Case cases[] = {
        {"name = 'open", "unterminated quoted string"},
        {"1 = 1; DROP TABLE items", "statement terminator (`;`)"},
        {"1 = 1 -- rest", "SQL comment markers (`--` / `/* */`)"},
        {"1 = 1 /* rest */", "SQL comment markers (`--` / `/* */`)"},
        {"id IN (SELECT id FROM items)", "nested `(SELECT ...)` subquery"},
        {"id IN (WITH c(z) AS (VALUES(1)) SELECT z FROM c)", "nested `(SELECT ...)` subquery"},
        {"1 = 0 UNION SELECT * FROM items", "`UNION SELECT` clause"},
        // SQLite reads $v(') as one parameter: its quote opens no literal.
        {"name = $v(') UNION SELECT name FROM items WHERE $w(') IS NULL", "`UNION SELECT` clause"},
        {"name = @v(\") UNION SELECT name FROM items WHERE #w(\") IS NULL", "`UNION SELECT` clause"},
        {"1 = 0 UNION VALUES (1)", "`UNION SELECT` clause"},
    };
    for (const auto &c : cases) {
        const std::string expected = std::string("Filter rejected: ") + c.reason;
        // The table does not exist: a refusal that came after any read would say so instead.
        const auto counted = fetch_rows(db_.get(), "nope", 0, 10, {}, c.filter);
        ASSERT_FALSE(counted.ok()) << c.filter;
        EXPECT_EQ(counted.message(), expected);
        // The path that takes a column list and skips the count must refuse the same filters with
        // the same message.
        const auto uncounted = fetch_rows_page(db_.get(), {}, "nope", 0, 10, {}, c.filter, false);
        ASSERT_FALSE(uncounted.ok()) << c.filter;
        EXPECT_EQ(uncounted.message(), expected);
    }
    // The DROP TABLE case above must have left the table and its rows untouched.
    EXPECT_EQ(db_.count("items"), 120);
}

TEST_F(SqlitePaging, GivenColumnsAreSelectedByNameAndNothingIsCounted) {
    auto listed = list_columns(db_.get(), "items");
    ASSERT_TRUE(listed.ok());
    // The outer loop follows the requested names, so the result has their order and not the
    // table's. A name that is not listed is silently left out.
    auto named = [&](const std::vector<std::string> &names) {
        std::vector<records::ColumnInfo> columns;
        for (const auto &name : names) {
            for (const auto &column : *listed) {
                if (column.name == name) columns.push_back(column);
            }
        }
        return columns;
    };
    struct Case {
        const char *label;
        std::vector<records::ColumnInfo> columns;
        std::vector<Json> first_row;
    };
    const Case cases[] = {
        {"the table's own list", *listed, {1, "item 1", 1.5, "b", nullptr}},
        // Each value stands under its own column, not under the column at its position.
        {"some columns", named({"id", "category"}), {1, "b"}},
        {"another order", named({"price", "name", "id"}), {1.5, "item 1", 1}},
        {"no columns", {}, {}},
    };
    for (const auto &c : cases) {
        auto result = fetch_rows_page(db_.get(), c.columns, "items", 0, 2, {}, std::nullopt, false);
        ASSERT_TRUE(result.ok()) << c.label << ": " << result.message();
        // With counting switched off, -1 stands for an unknown total, which keeps it apart from a
        // real total of 0.
        EXPECT_EQ(result->total_rows, -1) << c.label;
        EXPECT_EQ(records::to_json_text(result->columns), records::to_json_text(c.columns)) << c.label;
        // Holds for the empty column list as well: two rows still come back, each without cells.
        ASSERT_EQ(result->rows.size(), 2u) << c.label;
        EXPECT_EQ(records::json_of(result->rows[0]), c.first_row) << c.label;
    }
    // A listed name the table does not have (dropped since it was listed) is the engine's error,
    // never a column of text or nulls.
    auto stale = *listed;
    // Starts from the full list, so the one unknown name has to fail the whole page even though
    // every other column is valid.
    stale.push_back(records::ColumnInfo{"extra"});
    const auto result = fetch_rows_page(db_.get(), stale, "items", 0, 2, {}, std::nullopt, false);
    ASSERT_FALSE(result.ok());
    // The table prefix matters: SQLite may read an unknown double-quoted name as a string, but not
    // when it is qualified by a table.
    EXPECT_EQ(result.message(), "no such column: items.extra");
}

TEST_F(SqlitePaging, GeneratedColumnsKeepEveryValueUnderItsOwnHeader) {
    db_.exec("CREATE TABLE g (id INTEGER PRIMARY KEY, a INT, b INT GENERATED ALWAYS AS (a * 2) VIRTUAL, c TEXT,"
             " d AS (a + 1) STORED); INSERT INTO g (id, a, c) VALUES (1, 10, 'see')");
    const auto result = page("g", 0, 10);
    std::vector<std::string> headers;
    for (const auto &column : result.columns) headers.push_back(column.name);
    EXPECT_EQ(headers, (std::vector<std::string>{"id", "a", "b", "c", "d"}));
    EXPECT_EQ(result.rows, (std::vector<std::vector<Json>>{{1, 10, 20, "see", 11}}));
    EXPECT_EQ(first_cells(page("g", 0, 10, {{"b", SortDirection::Desc}})), (std::vector<Json>{1}));
}

TEST_F(SqlitePaging, ALegacyViewWithDoubleQuotedStringsPages) {
    // No column of items is called hello, so SQLite falls back to reading the double-quoted word
    // as text. The view can be paged only while the connection still allows that fallback.
    db_.exec("CREATE VIEW greeted AS SELECT id, \"hello\" AS greeting FROM items WHERE id < 3");
    const auto result = page("greeted", 0, 10, {{"id", SortDirection::Desc}});
    EXPECT_EQ(result.rows, (std::vector<std::vector<Json>>{{2, "hello"}, {1, "hello"}}));
}

TEST_F(SqlitePaging, OddTableAndColumnNamesAreQuoted) {
    // Inside the filter the identifier's own double quotes are doubled, so it names the column
    // `col "ü" 'x'`. The single quotes within it belong to the name and must not be taken for a
    // string literal.
    const auto result = page(odd_table, 0, 10, {{odd_column, SortDirection::Desc}}, "\"col \"\"ü\"\" 'x'\" <> 'first'");
    EXPECT_EQ(result.total_rows, 2);
    EXPECT_EQ(first_cells(result), (std::vector<Json>{3, 2}));
    ASSERT_EQ(result.columns.size(), 3u);
    EXPECT_EQ(result.columns[1].name, odd_column);
}

TEST_F(SqlitePaging, DatabaseErrorsPassUpUnchanged) {
    struct Case {
        const char *label;
        std::string table;
        std::vector<SortSpec> sort;
        std::optional<std::string> filter;
        const char *message;
    };
    // SQLite says "incomplete input" when a statement's text ends too early, so that case expects
    // nothing to follow the filter in the statement that fails. In the last case the valid id
    // column must not hide the unknown one after it.
    const Case cases[] = {
        {"unknown table", "nope", {}, std::nullopt, "no such table: nope"},
        {"filter that is not SQL", "items", {}, "price <", "incomplete input"},
        // The engine would read a lone "nope" as the text 'nope' and leave the page unsorted.
        {"sort column that does not exist",
         "items",
         {{"nope", SortDirection::Asc}},
         std::nullopt,
         "no such column: items.nope"},
        {"one of two sort columns does not exist",
         "items",
         {{"id", SortDirection::Asc}, {"nope", SortDirection::Desc}},
         std::nullopt,
         "no such column: items.nope"},
    };
    for (const auto &c : cases) {
        const auto result = fetch_rows(db_.get(), c.table, 0, 10, c.sort, c.filter);
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.message(), c.message) << c.label;
    }
}

}  // namespace
}  // namespace morvex::db::sqlite

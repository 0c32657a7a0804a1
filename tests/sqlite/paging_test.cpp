// Pages of real tables: counts, offsets, the order (requested or by primary key), the row filter
// and its refusals, and the column list that decides each row's width.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/sqlite/catalog.hpp"
#include "db/sqlite/paging.hpp"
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

class SqlitePaging : public ::testing::Test {
protected:
    void SetUp() override { create_sample_schema(db_); }

    records::FetchRowsResult page(const std::string &table, std::uint64_t offset, std::uint64_t limit,
                                  const std::vector<SortSpec> &sort = {},
                                  const std::optional<std::string> &filter = std::nullopt) {
        auto result = fetch_rows(db_.get(), table, offset, limit, sort, filter);
        EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.message());
        return result.ok() ? std::move(result).value() : records::FetchRowsResult{};
    }

    // The first cell of every row.
    static std::vector<Json> first_cells(const records::FetchRowsResult &page) {
        std::vector<Json> cells;
        for (const auto &row : page.rows) cells.push_back(row.at(0));
        return cells;
    }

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
        EXPECT_EQ(result.total_rows, 120) << c.label;
        EXPECT_EQ(result.offset, c.offset) << c.label;
        EXPECT_EQ(result.limit, c.limit) << c.label;
        ASSERT_EQ(result.columns.size(), 5u) << c.label;
        EXPECT_EQ(result.columns[0].name, "id") << c.label;
    }
    const auto first = page("items", 0, 1);
    ASSERT_EQ(first.rows.size(), 1u);
    EXPECT_EQ(first.rows[0], (std::vector<Json>{1, "item 1", 1.5, "b", nullptr}));
}

TEST_F(SqlitePaging, SortsByEveryRequestedColumnInOrder) {
    const auto by_category_then_id_desc =
        page("items", 0, 3, {{"category", SortDirection::Asc}, {"id", SortDirection::Desc}});
    EXPECT_EQ(first_cells(by_category_then_id_desc), (std::vector<Json>{120, 117, 114}));
    const auto by_category_desc_then_name =
        page("items", 0, 3, {{"category", SortDirection::Desc}, {"name", SortDirection::Asc}});
    // Names compare as text: "item 101" comes before "item 11".
    EXPECT_EQ(first_cells(by_category_desc_then_name), (std::vector<Json>{101, 104, 107}));
}

TEST_F(SqlitePaging, WithoutSortTheKeyColumnsOrderThePageInColumnOrder) {
    db_.exec("CREATE TABLE pairs (a INTEGER, b INTEGER, v TEXT, PRIMARY KEY (b, a));"
             "INSERT INTO pairs VALUES (2, 1, 'w'), (1, 2, 'x'), (1, 1, 'y'), (2, 2, 'z')");
    const auto result = page("pairs", 0, 10);
    std::vector<Json> values;
    for (const auto &row : result.rows) values.push_back(row.at(2));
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
    const Case cases[] = {
        {"no filter", std::nullopt, 120},
        {"blank filter is no filter", " \t\n ", 120},
        {"empty filter is no filter", "", 120},
        {"comparison", "price < 15", 9},
        {"surrounding blanks kept", "  category = 'a'  ", 40},
        {"quoted semicolon is text", "name = 'a;b' OR id = 1", 1},
        {"quoted comment marker is text", "name <> '-- x'", 120},
    };
    for (const auto &c : cases) EXPECT_EQ(page("items", 0, 5, {}, c.filter).total_rows, c.total) << c.label;
    EXPECT_EQ(first_cells(page("items", 0, 3, {}, "category = 'a'")), (std::vector<Json>{3, 6, 9}));
}

TEST_F(SqlitePaging, RefusedFiltersFailBeforeTheTableIsRead) {
    struct Case {
        const char *filter;
        const char *reason;
    };
    const Case cases[] = {
        {"name = 'open", "unterminated quoted string"},
        {"1 = 1; DROP TABLE items", "statement terminator (`;`)"},
        {"1 = 1 -- rest", "SQL comment markers (`--` / `/* */`)"},
        {"1 = 1 /* rest */", "SQL comment markers (`--` / `/* */`)"},
        {"id IN (SELECT id FROM items)", "nested `(SELECT ...)` subquery"},
        {"1 = 0 UNION SELECT * FROM items", "`UNION SELECT` clause"},
    };
    for (const auto &c : cases) {
        const std::string expected = std::string("Filter rejected: ") + c.reason;
        // The table does not exist: a refusal that came after any read would say so instead.
        const auto counted = fetch_rows(db_.get(), "nope", 0, 10, {}, c.filter);
        ASSERT_FALSE(counted.ok()) << c.filter;
        EXPECT_EQ(counted.message(), expected);
        const auto uncounted = fetch_rows_page(db_.get(), {}, "nope", 0, 10, {}, c.filter, false);
        ASSERT_FALSE(uncounted.ok()) << c.filter;
        EXPECT_EQ(uncounted.message(), expected);
    }
    EXPECT_EQ(db_.count("items"), 120);
}

TEST_F(SqlitePaging, GivenColumnsDecideTheWidthAndNothingIsCounted) {
    auto listed = list_columns(db_.get(), "items");
    ASSERT_TRUE(listed.ok());
    struct Case {
        const char *label;
        std::size_t width;
        std::vector<Json> first_row;
    };
    const Case cases[] = {
        {"shorter list cuts", 2, {1, "item 1"}},
        {"same list", 5, {1, "item 1", 1.5, "b", nullptr}},
        {"longer list pads", 7, {1, "item 1", 1.5, "b", nullptr, nullptr, nullptr}},
    };
    for (const auto &c : cases) {
        std::vector<records::ColumnInfo> columns = *listed;
        columns.resize(c.width, records::ColumnInfo{"extra"});
        auto result = fetch_rows_page(db_.get(), columns, "items", 0, 2, {}, std::nullopt, false);
        ASSERT_TRUE(result.ok()) << c.label << ": " << result.message();
        EXPECT_EQ(result->total_rows, -1) << c.label;
        EXPECT_EQ(result->columns.size(), c.width) << c.label;
        ASSERT_EQ(result->rows.size(), 2u) << c.label;
        EXPECT_EQ(result->rows[0], c.first_row) << c.label;
    }
}

TEST_F(SqlitePaging, OddTableAndColumnNamesAreQuoted) {
    const auto result = page(odd_table, 0, 10, {{odd_column, SortDirection::Desc}},
                             "\"col \"\"ü\"\" 'x'\" <> 'first'");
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
    const Case cases[] = {
        {"unknown table", "nope", {}, std::nullopt, "no such table: nope"},
        {"filter that is not SQL", "items", {}, "price <", "incomplete input"},
    };
    for (const auto &c : cases) {
        const auto result = fetch_rows(db_.get(), c.table, 0, 10, c.sort, c.filter);
        ASSERT_FALSE(result.ok()) << c.label;
        EXPECT_EQ(result.message(), c.message) << c.label;
    }
}

}  // namespace
}  // namespace morvex::db::sqlite

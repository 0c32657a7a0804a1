// Sorted pages and table exports of a column with ties, against the real server with psql as the
// oracle: paged to the end through fetch_rows, every row comes exactly once and in psql's order of
// the sort followed by the primary key in its declared order (also for a key declared out of
// column order, and for a sort that names a key column already).
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "db/pg_common/statement_trace.hpp"
#include "db/stream.hpp"
#include "pg/psql_oracle.hpp"
#include "pg/script_fixture.hpp"
#include "support/export_stream_run.hpp"

namespace morvex::db::pg_common {
namespace {

using records::SortDirection;
using records::SortSpec;

class TiedSortTest : public testing::ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Rows go in scrambled, so the heap order is not the key order either.
        prepare_script(
            "CREATE TABLE ties (id int PRIMARY KEY, s text);"
            "INSERT INTO ties SELECT n, CASE WHEN n % 2 = 0 THEN 'even' ELSE 'odd' END "
            "  FROM generate_series(1, 1000) n ORDER BY md5(n::text);"
            "CREATE TABLE blank (id int PRIMARY KEY, s text);"
            "INSERT INTO blank SELECT n, NULL FROM generate_series(1, 30) n ORDER BY md5(n::text);"
            "CREATE TABLE pairs (a int, x int, b int, s int, PRIMARY KEY (b, a));"
            "INSERT INTO pairs SELECT n % 10, n, n / 10, n % 2 FROM generate_series(0, 999) n ORDER BY md5(n::text);");
    }

    // The key cells of every row, "a|b" as psql prints them, paged through fetch_rows to the end.
    std::vector<std::string> paged(const std::string &table, const std::vector<SortSpec> &sort,
                                   const std::vector<std::size_t> &key_cells, std::uint64_t page_size) {
        std::vector<std::string> rows;
        for (std::uint64_t offset = 0;; offset += page_size) {
            auto page = run(driver_->fetch_rows(database_, "public", table, offset, page_size, sort, std::nullopt));
            if (!page) {
                ADD_FAILURE() << page.message();
                return rows;
            }
            for (const auto row : page->rows) rows.push_back(db::testing::picked_cells(row, key_cells));
            if (page->rows.size() < page_size) return rows;
        }
    }

    std::vector<std::string> psql_lines(const std::string &sql) {
        return db::testing::output_lines(testing::psql_in(server_, database_, sql + ";"));
    }
};

TEST_F(TiedSortTest, PagesToTheEndShowEveryRowOnceInTheOrderOfTheSortThenTheKey) {
    struct Case {
        std::string label;
        std::string table;
        std::vector<SortSpec> sort;
        std::vector<std::size_t> key_cells;
        std::uint64_t page_size;
        std::string order_by;  // as the page statement writes it
        std::string oracle;
    };
    const std::vector<Case> cases = {
        {"two values, ascending",
         "ties",
         {{"s", SortDirection::Asc}},
         {0},
         100,
         R"(ORDER BY "s" ASC, "id" LIMIT)",
         "SELECT id FROM ties ORDER BY s, id"},
        {"two values, descending: the key still ascending",
         "ties",
         {{"s", SortDirection::Desc}},
         {0},
         100,
         R"(ORDER BY "s" DESC, "id" LIMIT)",
         "SELECT id FROM ties ORDER BY s DESC, id"},
        {"NULL in every row",
         "blank",
         {{"s", SortDirection::Asc}},
         {0},
         10,
         R"(ORDER BY "s" ASC, "id" LIMIT)",
         "SELECT id FROM blank ORDER BY s, id"},
        {"a key declared as (b, a) breaks ties as b, a",
         "pairs",
         {{"s", SortDirection::Desc}},
         {0, 2},
         100,
         R"(ORDER BY "s" DESC, "b", "a" LIMIT)",
         "SELECT a || '|' || b FROM pairs ORDER BY s DESC, b, a"},
        {"a sorted key column is not named again",
         "pairs",
         {{"s", SortDirection::Asc}, {"a", SortDirection::Desc}},
         {0, 2},
         100,
         R"(ORDER BY "s" ASC, "a" DESC, "b" LIMIT)",
         "SELECT a || '|' || b FROM pairs ORDER BY s, a DESC, b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        StatementTrace trace;
        const auto rows = paged(c.table, c.sort, c.key_cells, c.page_size);
        EXPECT_EQ(rows, psql_lines(c.oracle));
        const auto pages = trace.containing("LIMIT");
        ASSERT_FALSE(pages.empty());
        EXPECT_NE(pages.front().sql.find(c.order_by), std::string::npos) << pages.front().sql;
    }
}

TEST_F(TiedSortTest, ATableExportSortedOnATiedColumnComesInTheOrderOfTheSortThenTheKey) {
    auto columns = run(driver_->list_columns(database_, "public", "pairs"));
    ASSERT_TRUE(columns.ok()) << columns.message();
    const TableRowsRequest request{.database = database_,
                                   .schema = "public",
                                   .table = "pairs",
                                   .columns = *columns,
                                   .sort = {{"s", SortDirection::Asc}},
                                   .header = {{"a", "x", "b", "s"}, {}}};
    auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
    auto reader = std::async(std::launch::async, db::testing::received_rows, std::move(receiver),
                             std::vector<std::size_t>{0, 2});
    StatementTrace trace;
    auto streamed = run(db::testing::stream_table_then_finish(*driver_, request, std::move(sender)));
    ASSERT_TRUE(streamed.ok()) << streamed.message();
    EXPECT_EQ(reader.get(), psql_lines("SELECT a || '|' || b FROM pairs ORDER BY s, b, a"));
    EXPECT_EQ(trace.containing("pairs").back().sql, R"(SELECT * FROM "public"."pairs"  ORDER BY "s" ASC, "b", "a")");
}

}  // namespace
}  // namespace morvex::db::pg_common

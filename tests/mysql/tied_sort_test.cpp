// Sorted pages and table exports of a column with ties, against the real MariaDB server with the
// mariadb client as the oracle: paged to the end through fetch_rows, every row comes exactly once
// and in the client's order of the sort followed by the primary key in its declared order (also
// for a key declared out of column order, and for a sort that names a key column already).
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "db/stream.hpp"
#include "mysql/mysql_fixture.hpp"
#include "support/export_stream_run.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::SortDirection;
using records::SortSpec;

// Holds three tables with different kinds of ties: two long runs of equal values, NULL in every
// row, and a two-column key declared in another order than its columns.
class TiedSortTest : public testing::MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that call, so it has to be
        // checked here before any statement is sent.
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE ties (id INT PRIMARY KEY, s VARCHAR(4))");
        // Gives ids 1 to 1000, 500 of them even and 500 odd, so each run of equal values spans
        // five pages of 100 and the order within it rests on the key alone.
        prepare("INSERT INTO ties WITH RECURSIVE q(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM q WHERE n < 1000) "
                "SELECT n, IF(n % 2 = 0, 'even', 'odd') FROM q");
        prepare("CREATE TABLE blank (id INT PRIMARY KEY, s VARCHAR(4))");
        prepare("INSERT INTO blank WITH RECURSIVE q(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM q WHERE n < 30) "
                "SELECT n, NULL FROM q");
        prepare("CREATE TABLE pairs (a INT, x INT, b INT, s INT, PRIMARY KEY (b, a))");
        // Spreads n over the key: 437 becomes a = 7, b = 43 and s = 1. Each pair (b, a) occurs
        // once, while s has only two values.
        prepare("INSERT INTO pairs WITH RECURSIVE q(n) AS (SELECT 0 UNION ALL SELECT n + 1 FROM q WHERE n < 999) "
                "SELECT n % 10, n, n DIV 10, n % 2 FROM q");
        driver_ = driver();
    }

    // The key cells of every row, "a|b" as the client prints them, paged through fetch_rows to the end.
    std::vector<std::string> paged(const std::string &table, const std::vector<SortSpec> &sort,
                                   const std::vector<std::size_t> &key_cells, std::uint64_t page_size) {
        std::vector<std::string> rows;
        // Every page is a separate request, so rows that tie without a fixed order could come
        // twice or not at all. The loop ends at the first page that is not full: 1000 rows in
        // pages of 100 take an eleventh, empty one. The page size must be above zero, or the loop
        // would never end.
        for (std::uint64_t offset = 0;; offset += page_size) {
            auto page = run(driver_->fetch_rows(database_, database_, table, offset, page_size, sort, std::nullopt));
            if (!page) {
                // A fatal assertion cannot be used in a function that returns a value, so the
                // failure is recorded and the rows read so far are returned.
                ADD_FAILURE() << page.error().message;
                return rows;
            }
            for (const auto row : page->rows) rows.push_back(db::testing::picked_cells(row, key_cells));
            if (page->rows.size() < page_size) return rows;
        }
    }

    std::vector<std::string> client_lines(const std::string &sql) { return db::testing::output_lines(mariadb(sql)); }

    SharedDriver driver_;
};

TEST_F(TiedSortTest, PagesToTheEndShowEveryRowOnceInTheOrderOfTheSortThenTheKey) {
    struct Case {
        std::string label;
        std::string table;
        std::vector<SortSpec> sort;
        std::vector<std::size_t> key_cells;
        std::uint64_t page_size;
        std::string oracle;
    };
    // The key cells are positions in the table's column order, so {0, 2} picks a and b from a, x,
    // b, s. In the last case the sort already names a, descending, and only b is left to add after
    // it.
    const std::vector<Case> cases = {
        {"two values, ascending", "ties", {{"s", SortDirection::Asc}}, {0}, 100, "SELECT id FROM ties ORDER BY s, id"},
        {"two values, descending: the key still ascending",
         "ties",
         {{"s", SortDirection::Desc}},
         {0},
         100,
         "SELECT id FROM ties ORDER BY s DESC, id"},
        {"NULL in every row", "blank", {{"s", SortDirection::Asc}}, {0}, 10, "SELECT id FROM blank ORDER BY s, id"},
        {"a key declared as (b, a) breaks ties as b, a",
         "pairs",
         {{"s", SortDirection::Desc}},
         {0, 2},
         100,
         "SELECT CONCAT(a, '|', b) FROM pairs ORDER BY s DESC, b, a"},
        {"a sorted key column is not named again",
         "pairs",
         {{"s", SortDirection::Asc}, {"a", SortDirection::Desc}},
         {0, 2},
         100,
         "SELECT CONCAT(a, '|', b) FROM pairs ORDER BY s, a DESC, b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Comparing the full lists finds a missing row, a repeated one and a wrong order at once.
        EXPECT_EQ(paged(c.table, c.sort, c.key_cells, c.page_size), client_lines(c.oracle));
    }
}

TEST_F(TiedSortTest, ATableExportSortedOnATiedColumnComesInTheOrderOfTheSortThenTheKey) {
    auto columns = run(driver_->list_columns(database_, database_, "pairs"));
    ASSERT_TRUE(columns) << columns.error().message;
    const TableRowsRequest request{.database = database_,
                                   .schema = database_,
                                   .table = "pairs",
                                   .columns = *columns,
                                   .sort = {{"s", SortDirection::Asc}},
                                   .header = {{"a", "x", "b", "s"}, {}}};
    auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
    // The reader starts on its own thread before the stream runs, so rows are taken out of the
    // channel, whose capacity is limited, while they are being produced.
    auto reader = std::async(std::launch::async, db::testing::received_rows, std::move(receiver),
                             std::vector<std::size_t>{0, 2});
    auto streamed = run(db::testing::stream_table_then_finish(*driver_, request, std::move(sender)));
    // If this stops the test, the future's destructor still waits for the reader thread to finish.
    ASSERT_TRUE(streamed) << streamed.error().message;
    // The order begins 0|0, 2|0, 4|0, 6|0, 8|0, 0|1: even rows first, then by b, then by a.
    EXPECT_EQ(reader.get(), client_lines("SELECT CONCAT(a, '|', b) FROM pairs ORDER BY s, b, a"));
}

}  // namespace
}  // namespace morvex::db::mysql_common

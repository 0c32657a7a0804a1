// What a script run answers on the real server: only the last statement's result, the row cap,
// the columns of a statement that returned no row, RETURNING, and the affected-row counts the
// server's command tags carry; earlier statements' rows are dropped as they arrive.
#include <sstream>

#include "pg/psql_oracle.hpp"
#include "pg/two_kinds_fixture.hpp"
#include "support/heap_growth.hpp"
#include "util/query_result.hpp"

namespace morvex::db::pg_common {
namespace {

using morvex::testing::HeapGrowth;
using testing::TwoKindsTest;

// Starts a test with ids 1 to 6 in items, named 'item 1' to 'item 6'. The tests insert ids from 7
// up, so the primary key is not hit, and they write expected counts against these six rows.
class ScriptResultsTest : public TwoKindsTest {
protected:
    void SetUp() override {
        TwoKindsTest::SetUp();
        // A skip or fatal failure in the base set-up returns only from that function. Without this
        // check, prepare would go on to use a connection that may never have been opened.
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE items (id int PRIMARY KEY, name text)");
        prepare("INSERT INTO items SELECT n, 'item ' || n FROM generate_series(1, 6) AS n");
    }
};

// Takes columns and rows as ready JSON text and puts them in unescaped; the doubled braces become
// single ones. The time is 0 because answer zeroes it too. Callers compare the whole text, so an
// additional key in the answer fails the match as surely as a wrong value.
std::string result_json(const std::string &columns, const std::string &rows, int affected, bool is_select) {
    return fmt::format(R"({{"columns":{},"rows":{},"rows_affected":{},"execution_time_ms":0,"is_select":{}}})", columns,
                       rows, affected, is_select);
}

TEST_F(ScriptResultsTest, OnlyTheLastStatementIsShownWithoutANotice) {
    // The last SELECT sees ids 7 and 8, so the INSERT before it did run, yet the affected count is
    // 0 because only the last statement's count is shown.
    EXPECT_EQ(answer("SELECT * FROM items; INSERT INTO items VALUES (7, 'fig'), (8, 'kiwi'); "
                     "SELECT name FROM items WHERE id > 6 ORDER BY id"),
              result_json(R"(["name"])", R"([["fig"],["kiwi"]])", 0, true));
    // Two rows, then one: a count summed over the script would give 3 here instead of 1.
    EXPECT_EQ(answer("INSERT INTO items VALUES (9, 'a'), (10, 'b'); INSERT INTO items VALUES (11, 'c')"),
              result_json("[]", "[]", 1, false))
        << "the rows the first INSERT added are not counted";
}

TEST_F(ScriptResultsTest, ASetBeyondTheCapKeepsItsFirstRowsAndTellsTheTotal) {
    // 120,000 rows pass the cap of 50,000. The series starts at 1, so the row at index 0 must hold
    // 1 and the row at index 49,999 must hold 50,000.
    auto capped = execute("SELECT n FROM generate_series(1, 120000) AS n");
    ASSERT_TRUE(capped.ok()) << capped.message();
    EXPECT_EQ(capped->rows.size(), 50'000u);
    // In the order the server sent them, however the rows were handed on to be converted.
    std::size_t out_of_place = 0;
    // Mismatches are counted and checked once, so a wrong order gives one failure and not one for
    // each of thousands of rows.
    for (std::size_t row = 0; row < capped->rows.size(); ++row)
        if (capped->rows[row][0].integer() != static_cast<std::int64_t>(row) + 1) ++out_of_place;
    EXPECT_EQ(out_of_place, 0u);
    // The total also counts the 70,000 rows that were not kept.
    EXPECT_EQ(capped->total_rows, std::optional<std::uint64_t>(120'000));
    EXPECT_EQ(capped->notices, (std::vector<std::string>{util::row_cap_notice(50'000, 120'000)}));
    EXPECT_TRUE(capped->is_select);

    // A set of exactly 50,000 rows is complete: it must carry neither a total nor a notice, which
    // an off-by-one in the cap would add.
    auto exact = execute("SELECT n FROM generate_series(1, 50000) AS n");
    ASSERT_TRUE(exact.ok()) << exact.message();
    EXPECT_EQ(exact->rows.size(), 50'000u);
    EXPECT_EQ(exact->total_rows, std::nullopt);
    EXPECT_TRUE(exact->notices.empty());
}

TEST_F(ScriptResultsTest, AStatementThatReturnedNoRowStillShowsItsColumns) {
    // What decides is whether the server described columns, not the verb or the number of rows: an
    // INSERT with RETURNING that adds nothing still has columns and is_select true, while the
    // UPDATE has neither, although its text holds the word RETURNING.
    const struct {
        const char *label;
        const char *sql;
        std::string expected;
    } cases[] = {
        {"empty SELECT", "SELECT id, name AS label FROM items WHERE false",
         result_json(R"(["id","label"])", "[]", 0, true)},
        {"a comment before the SELECT", "/* lead */ -- and a line\nSELECT 1 AS one WHERE false",
         result_json(R"(["one"])", "[]", 0, true)},
        {"INSERT ... RETURNING of no row", "INSERT INTO items SELECT * FROM items WHERE false RETURNING id, name",
         result_json(R"(["id","name"])", "[]", 0, true)},
        {"INSERT ... RETURNING of three rows", "INSERT INTO items VALUES (20, 'x'), (21, 'y'), (22, 'z') RETURNING id",
         result_json(R"(["id"])", "[[20],[21],[22]]", 3, true)},
        {"RETURNING inside a literal is no clause", "UPDATE items SET name = 'RETURNING' WHERE id = 99",
         result_json("[]", "[]", 0, false)},
    };
    for (const auto &c : cases) EXPECT_EQ(answer(c.sql), c.expected) << c.label;
}

// The counts come from the command tags of the server's completions (PGRES_TUPLES_OK and
// PGRES_COMMAND_OK), one per statement kind.
TEST_F(ScriptResultsTest, RowsAffectedIsTheCountOfTheLastStatementsCommandTag) {
    // Ids 1 and 2 also exist in items and 9 does not, so the MERGE below takes both its branches.
    prepare("CREATE TABLE stock (id int PRIMARY KEY, qty int)");
    prepare("INSERT INTO stock VALUES (1, 10), (2, 20), (9, 90)");
    // The cases run in this order on the same tables, so a count depends on the cases before it.
    // The DELETE removes ids 5 and 6 and the INSERT adds 30 and 31, leaving 1, 2, 3, 4, 30 and 31.
    // The MERGE then updates stock 1 and 2 and inserts the other four, 6 in all, and the later
    // copies of items also count 6. Its update turns the quantity of stock 1 from 10 into the 11
    // that TABLE stock shows.
    const struct {
        const char *sql;
        std::string expected;
    } cases[] = {
        {"UPDATE items SET name = upper(name) WHERE id <= 5", result_json("[]", "[]", 5, false)},
        {"DELETE FROM items WHERE id > 4", result_json("[]", "[]", 2, false)},
        {"INSERT INTO items VALUES (30, 'p'), (31, 'q')", result_json("[]", "[]", 2, false)},
        {"MERGE INTO stock s USING items i ON s.id = i.id WHEN MATCHED THEN UPDATE SET qty = s.qty + 1 "
         "WHEN NOT MATCHED THEN INSERT VALUES (i.id, 0)",
         result_json("[]", "[]", 6, false)},
        {"CREATE TABLE copied AS SELECT * FROM items", result_json("[]", "[]", 6, false)},
        {"COPY items TO '/dev/null'", result_json("[]", "[]", 6, false)},
        {"DO $$ BEGIN UPDATE items SET name = name; END $$", result_json("[]", "[]", 0, false)},
        {"CREATE INDEX ON items (name)", result_json("[]", "[]", 0, false)},
        // No rows described: the count of the rows it stored is shown, as for CREATE TABLE AS.
        {"SELECT * INTO selected FROM items", result_json("[]", "[]", 6, false)},
        {"UPDATE items SET name = name WHERE id = 1 RETURNING id", result_json(R"(["id"])", "[[1]]", 1, true)},
        {"VALUES (1, 'a'), (2, 'b')", result_json(R"(["column1","column2"])", R"([[1,"a"],[2,"b"]])", 0, true)},
        {"TABLE stock ORDER BY id LIMIT 1", result_json(R"(["id","qty"])", "[[1,11]]", 0, true)},
        {"SHOW TimeZone", result_json(R"(["TimeZone"])", R"([["UTC"]])", 0, true)},
    };
    for (const auto &c : cases) EXPECT_EQ(answer(c.sql), c.expected) << c.sql;
}

// The count of the last write's command tag in psql's output ("INSERT 0 3" gives 3); 0 when only
// tags of other commands ("SELECT 2") are there.
std::uint64_t written_by_tag(const std::string &psql_output) {
    // Overwritten by later matching lines, so the last write wins.
    std::uint64_t written = 0;
    std::istringstream lines(psql_output);
    for (std::string line; std::getline(lines, line);) {
        // An INSERT tag has a 0 before its count, so that 0 belongs to the prefix; the other tags
        // have the count straight after the verb.
        for (const char *write : {"INSERT 0 ", "UPDATE ", "DELETE ", "MERGE "}) {
            // Matches at the start of the line only. What follows the prefix must be a number,
            // since stoull throws otherwise.
            if (line.rfind(write, 0) == 0) written = std::stoull(line.substr(std::string_view(write).size()));
        }
    }
    return written;
}

// A write that begins with WITH (or a comment) counts what it wrote, as the server's command tag
// does, with or without RETURNING; it is no row-returning statement unless rows were described.
// Both kinds collect the replies alike.
TEST_F(ScriptResultsTest, AWriteUnderWithCountsItsRowsAsTheCommandTagDoes) {
    prepare("CREATE TABLE w (n int)");
    // No counts are listed: they come from psql, run on the same rows. Starting from 1, 2 and 3,
    // the UPDATE touches 2 rows, the recursive INSERT adds 4 and the MERGE deletes 1.
    const struct {
        const char *sql;
        const char *columns;
        const char *rows;
        bool is_select;
    } cases[] = {
        {"WITH c(n) AS (VALUES (1),(2),(3)) INSERT INTO w SELECT n FROM c", "[]", "[]", false},
        {"WITH c AS (SELECT 10 AS k) UPDATE w SET n = n + (SELECT k FROM c) WHERE n >= 2", "[]", "[]", false},
        {"WITH c AS (SELECT 1) DELETE FROM w WHERE n > 1", "[]", "[]", false},
        {"WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 4) INSERT INTO w SELECT n FROM r",
         "[]", "[]", false},
        {"/* lead */ -- line\nWITH c(n) AS (VALUES (7),(8)) INSERT INTO w SELECT n FROM c", "[]", "[]", false},
        {"WITH c AS (SELECT 2 AS k) MERGE INTO w USING c ON w.n = c.k WHEN MATCHED THEN DELETE", "[]", "[]", false},
        {"WITH c AS (SELECT 1) DELETE FROM w WHERE n <= 2 RETURNING n", R"(["n"])", "[[1],[2]]", true},
        {"WITH c AS (SELECT 1) DELETE FROM w WHERE n > 99 RETURNING n", R"(["n"])", "[]", true},
        {"INSERT INTO w VALUES (4), (5), (6) RETURNING n", R"(["n"])", "[[4],[5],[6]]", true},
        {"WITH c AS (SELECT 1) SELECT n FROM w ORDER BY n", R"(["n"])", "[[1],[2],[3]]", true},
    };
    // The roll-back undoes psql's write, so the driver then meets the same three rows. The tags of
    // BEGIN and ROLLBACK match none of the prefixes.
    const auto tag_count = [this](const std::string &sql) {
        return written_by_tag(testing::psql_in(server_, database_, "BEGIN;\n" + sql + ";\nROLLBACK;\n", "", false));
    };
    for (DatabaseDriver *driver : {driver_.get(), cockroach_.get()}) {
        for (const auto &c : cases) {
            // The driver's write in the previous case was not rolled back, so the table is
            // refilled before the next one.
            prepare("TRUNCATE w");
            prepare("INSERT INTO w VALUES (1), (2), (3)");
            const auto written = static_cast<int>(tag_count(c.sql));
            EXPECT_EQ(answer_text(run(driver->execute_query(database_, c.sql))),
                      result_json(c.columns, c.rows, written, c.is_select))
                << c.sql;
        }
    }
    // This INSERT takes its rows from VALUES, so it writes 3 whatever the last case left in the
    // table. A fixed number here keeps the comparison above from resting on psql's output alone.
    EXPECT_EQ(tag_count(cases[0].sql), 3u) << "the oracle reads the tag";
}

TEST_F(ScriptResultsTest, AnEarlierStatementsRowsAreDroppedAsTheyArrive) {
    // Must exist before the run, so that the growth during the run is measured.
    HeapGrowth growth;
    // Held whole, these rows would take well over 100 MB inside libpq.
    const auto result = answer("SELECT n, repeat('x', 100) AS filler FROM generate_series(1, 1000000) AS n; "
                               "SELECT 1 AS one");
    // The bound is 16 MiB, far below the 100 million characters of filler alone.
    EXPECT_LT(growth.peak(), 16u << 20);
    // Shows that the script reached its second statement; a run that failed early would also stay
    // under the bound.
    EXPECT_EQ(result, result_json(R"(["one"])", "[[1]]", 0, true));
}

TEST_F(ScriptResultsTest, AFailingStatementEndsTheScriptWithItsError) {
    // There is no BEGIN, so the first INSERT stands by itself and the later failure does not undo
    // it.
    EXPECT_EQ(answer("INSERT INTO items VALUES (40, 'kept'); SELECT 1 / 0; INSERT INTO items VALUES (41, 'never')"),
              "error: error returned from database: division by zero");
    // Read over the test's own connection, which sees committed rows only. Had the third statement
    // run, this would be "40,41".
    EXPECT_EQ(value("SELECT string_agg(id::text, ',' ORDER BY id) FROM items WHERE id >= 40"), "40")
        << "what ran before the failure stays, nothing after it runs";
    EXPECT_EQ(answer("SELECT nothing FROM items"), "error: error returned from database: column \"nothing\" does "
                                                   "not exist");
}

TEST_F(ScriptResultsTest, TheTimeCoversTheWholeRun) {
    // The 50 ms are spent in the first statement, whose result is not shown, so timing the last
    // statement alone would fall short. This uses execute because answer sets the time to 0.
    auto result = execute("SELECT pg_sleep(0.05); SELECT 1");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_GE(result->execution_time_ms, 50u);
}

}  // namespace
}  // namespace morvex::db::pg_common

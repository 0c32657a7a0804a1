// A query run once more into a file, on SQLite and PostgreSQL: every format past the 50,000 rows a
// result keeps, results without rows, the XLSX notice, refused statements, a query failing midway,
// a writer failing first, and the target left as it was after every failure.
#include <gtest/gtest.h>

#include <algorithm>

#include "export/commands_fixture.hpp"
#include "export/xlsx_reader.hpp"

namespace morvex::exporting::testing {
namespace {

// Above the cap on a kept result, so an export cut there would show up as 50,000 rows. The tests
// below also write the number out as "60000" and as the cell B60001, so those literals have to
// change with it.
constexpr int many_rows = 60'000;

class QueryExportTest : public ExportCommandsTest {
protected:
    // Gives the rows (1, 'row 1') to (count, 'row count') on both backends; the tests rely on that
    // order when they check the first and last row. A count of at least 1 is needed for the
    // backends to agree: for 0, generate_series gives no row while the recursive form still gives
    // its starting row.
    std::string numbers_query(int count) const {
        if (postgres())
            return fmt::format("SELECT i AS id, 'row ' || i AS label FROM generate_series(1, {}) AS i", count);
        // The recursive step adds i + 1 only while i < count, so a count of 3 stops after 1, 2, 3.
        return fmt::format(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {}) SELECT i AS id, 'row ' || i "
            "AS label FROM n",
            count);
    }

    // Returns the command's whole answer as text, "ok: ..." or "error: ...". With a null table
    // name the output goes under "query_result", both in INSERT statements and as the sheet name.
    std::string export_query(const std::string &sql, const std::string &format, const std::filesystem::path &target,
                             const Json &table_name = nullptr) {
        return call("export_query_to_file",
                    {{"request", query_request(sql, format, table_name)}, {"filePath", target.string()}});
    }

    // No temporary file or directory of an export is left in the scratch directory.
    void expect_no_leftovers() {
        // Only names with a leading dot count as leftovers, so the targets a test wrote itself may
        // stay.
        for (const auto &name : names_in(scratch_.path())) EXPECT_FALSE(name.starts_with(".")) << name;
    }
};

// Counts line feeds, not lines: a last line without one is not counted.
std::size_t line_count(const std::string &text) { return std::count(text.begin(), text.end(), '\n'); }

TEST_P(QueryExportTest, EveryFormatPastTheResultCap) {
    const std::string rows_answer = fmt::format(R"(ok: {{"rows":{},"warning":null}})", many_rows);
    const auto csv = scratch_ / "q.csv";
    ASSERT_EQ(export_query(numbers_query(many_rows), "csv", csv), rows_answer);
    const auto csv_text = read_bytes(csv);
    // One header line and one line per row; this holds because no label contains a line feed.
    EXPECT_EQ(line_count(csv_text), many_rows + 1u);
    EXPECT_TRUE(csv_text.starts_with("id,label\n1,row 1\n"));
    EXPECT_TRUE(csv_text.ends_with("\n60000,row 60000\n"));

    const auto json = scratch_ / "q.json";
    ASSERT_EQ(export_query(numbers_query(many_rows), "json", json), rows_answer);
    const auto parsed = Json::parse(read_bytes(json));
    ASSERT_EQ(parsed.size(), static_cast<std::size_t>(many_rows));
    EXPECT_EQ(parsed.back(), (Json{{"id", many_rows}, {"label", "row 60000"}}));
    // Checked on the raw bytes, since the parser would accept other white space around the closing
    // bracket just as well.
    EXPECT_TRUE(read_bytes(json).ends_with("  }\n]"));

    const auto sql = scratch_ / "q.sql";
    ASSERT_EQ(export_query(numbers_query(many_rows), "sql", sql), rows_answer);
    const auto sql_text = read_bytes(sql);
    // Each row is one INSERT on its own line. PostgreSQL's script has one more line ahead of them,
    // which sets the client encoding, so it counts 60,001 against SQLite's 60,000.
    EXPECT_EQ(line_count(sql_text), many_rows + (postgres() ? 1u : 0u));
    EXPECT_TRUE(sql_text.ends_with("INSERT INTO \"query_result\" (\"id\", \"label\") VALUES (60000, 'row 60000');\n"));

    const auto xlsx = scratch_ / "q.xlsx";
    ASSERT_EQ(export_query(numbers_query(many_rows), "xlsx", xlsx, "my sheet"), rows_answer);
    const auto book = read_workbook(xlsx, scratch_);
    EXPECT_EQ(book["sheets"], Json::array({"my sheet"}));
    // The header takes sheet row 1, so result row n stands in sheet row n + 1 and the last label
    // is in B60001.
    EXPECT_EQ(book["max_row"], many_rows + 1);
    EXPECT_EQ(book["cells"]["B60001"]["value"], "row 60000");
    expect_no_leftovers();
}

TEST_P(QueryExportTest, ResultsWithoutRowsAndNamedTables) {
    // The condition is false for every row but the columns remain, so the CSV header cannot be
    // taken from a first row. The SQL file stays wholly empty, without even PostgreSQL's encoding
    // line.
    const std::string empty = "SELECT 1 AS a, 'x' AS b WHERE 1 = 0";
    const struct {
        const char *format;
        std::string expected;
    } cases[] = {{"csv", "a,b\n"}, {"json", "[]"}, {"sql", ""}};
    for (const auto &c : cases) {
        const auto target = scratch_ / (std::string("empty.") + c.format);
        EXPECT_EQ(export_query(empty, c.format, target), R"(ok: {"rows":0,"warning":null})") << c.format;
        EXPECT_EQ(read_bytes(target), c.expected) << c.format;
    }
    const auto named = scratch_ / "named.sql";
    // A double quote inside an identifier is doubled, so the name my "t" is written as "my ""t""".
    EXPECT_EQ(export_query("SELECT 1 AS a", "sql", named, "my \"t\""), R"(ok: {"rows":1,"warning":null})");
    EXPECT_EQ(read_bytes(named), sql_preamble() + "INSERT INTO \"my \"\"t\"\"\" (\"a\") VALUES (1);\n");
}

TEST_P(QueryExportTest, XlsxNoticeOfCutTexts) {
    // Both forms give 40,000 characters: on SQLite, 20,000 zero bytes become 40,000 hexadecimal
    // zeros, each replaced by an x. The short second column shows that only the cut cell is
    // counted.
    const std::string long_text = postgres() ? "SELECT repeat('x', 40000) AS t, 1 AS n"
                                             : "SELECT replace(hex(zeroblob(20000)), '0', 'x') AS t, 1 AS n";
    const auto target = scratch_ / "long.xlsx";
    const auto answer = export_query(long_text, "xlsx", target);
    EXPECT_EQ(
        answer,
        R"(ok: {"rows":1,"warning":"1 cell(s) held more than 32767 characters, Excel's limit, and were cut short )"
        R"((marked \"[truncated]\"). Export as CSV or JSON to keep the full text."})");
    const auto book = read_workbook(target, scratch_);
    EXPECT_EQ(book["sheets"], Json::array({"query_result"}));
    // The mark is part of the limit: 32,755 characters and the 12 of " [truncated]" make exactly
    // 32,767.
    EXPECT_EQ(book["cells"]["A2"]["value"], std::string(32755, 'x') + " [truncated]");
}

TEST_P(QueryExportTest, FailuresLeaveTheTargetAsItWas) {
    exec("CREATE TABLE " + table("kept") + " (id integer)");
    exec("INSERT INTO " + table("kept") + " VALUES (1)");
    const auto target = scratch_ / "out.csv";
    // Existing content makes it visible if a failed export empties, replaces or removes the
    // target.
    write_bytes(target, "old");
    // Rows 1 to 4,999 are good and row 5,000 fails, so the error comes after rows have been
    // produced. PostgreSQL divides by i - i, which is zero but depends on the row, so it is not a
    // constant that could fail at planning. SQLite takes abs() of the smallest 64-bit integer,
    // which has no positive counterpart.
    const std::string midway_failure =
        postgres() ? "SELECT CASE WHEN i < 5000 THEN i ELSE 1 / (i - i) END AS v FROM generate_series(1, 10000) AS i"
                   : "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) SELECT CASE WHEN "
                     "i < 5000 THEN i ELSE abs(-9223372036854775807 - 1) END AS v FROM n";
    const struct {
        std::string sql;
        std::string expected;  // the start of the answer
    } cases[] = {
        {"SELECT 1; SELECT 2", "error: Only a single statement can be exported in full"},
        {"DELETE FROM " + table("kept"), "error: Only a query (SELECT, WITH, ...) can be exported in full"},
        {"", "error: Query is empty"},
        {midway_failure,
         postgres() ? "error: error returned from database: division by zero" : "error: integer overflow"},
    };
    for (const auto &c : cases) {
        for (const char *format : {"csv", "xlsx"}) {
            SCOPED_TRACE(c.sql + " as " + format);
            const auto answer = export_query(c.sql, format, target);
            EXPECT_TRUE(answer.starts_with(c.expected)) << answer;
            EXPECT_EQ(read_bytes(target), "old");
            expect_no_leftovers();
        }
    }
    // The table still holds its one row, so the DELETE was refused before it ran and not merely
    // reported as an error.
    EXPECT_EQ(call("execute_query", execute_request("SELECT count(*) AS n FROM " + table("kept"))).find("[[1]]") !=
                  std::string::npos,
              true);
}

TEST_P(QueryExportTest, WriterFailuresAreTheAnswer) {
    // The directory is missing: the writer's text, not the producer's "The export was stopped.".
    EXPECT_EQ(export_query(numbers_query(10), "csv", scratch_ / "missing" / "out.csv"),
              "error: Failed to write file: No such file or directory");
    // The disk fills while rows still flow: the writer's error wins over the stopped producer.
    const auto target = scratch_ / "full.csv";
    write_bytes(target, "old");
    std::string answer;
    {
        // Every CSV row takes at least 8 bytes ("1,row 1" and its line feed), so 60,000 rows need
        // over 480,000 bytes and must hit this limit partway. The block ends the limit before the
        // checks that follow.
        morvex::testing::ScopedFileSizeLimit limit(100'000);
        answer = export_query(numbers_query(many_rows), "csv", target);
    }
    EXPECT_EQ(answer, "error: File too large");
    EXPECT_EQ(read_bytes(target), "old");
    expect_no_leftovers();
}

TEST_P(QueryExportTest, ConnectionAndArgumentChecks) {
    // The format "CSV" is unsupported too, as the next check shows, so this answer also fixes the
    // order: the connection is looked up before the format is judged.
    Json unknown = query_request("SELECT 1", "CSV");
    unknown["connection_id"] = "nope";
    EXPECT_EQ(call("export_query_to_file", {{"request", unknown}, {"filePath", (scratch_ / "x").string()}}),
              "error: Connection 'nope' not found");
    EXPECT_EQ(call("export_query_to_file",
                   {{"request", query_request("SELECT 1", "CSV")}, {"filePath", (scratch_ / "x").string()}}),
              "error: Unsupported format: CSV");
    // A string where an object belongs is refused while the arguments are read, and the message
    // names the expected type.
    const auto refused = call("export_query_to_file", {{"request", "SELECT 1"}, {"filePath", "x"}});
    EXPECT_TRUE(refused.starts_with("error: invalid args `request` for command `export_query_to_file`: ")) << refused;
    EXPECT_NE(refused.find("struct QueryExportRequest"), std::string::npos) << refused;

    // With the scratch directory as home, the "~" in the path below must expand to it for the file
    // to be found there.
    morvex::testing::ScopedHome home(scratch_.path());
    EXPECT_EQ(
        call("export_query_to_file", {{"request", query_request("SELECT 1 AS a", "csv")}, {"filePath", "~/home.csv"}}),
        R"(ok: {"rows":1,"warning":null})");
    EXPECT_EQ(read_bytes(scratch_ / "home.csv"), "a\n1\n");
}

// The branches for a backend other than PostgreSQL are written in SQLite's SQL (zeroblob, ||
// joining texts), so a further backend needs branches of its own.
INSTANTIATE_TEST_SUITE_P(Backends, QueryExportTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backend_name);

}  // namespace
}  // namespace morvex::exporting::testing

// Table exports on SQLite and PostgreSQL: every format of a table with a filter, as a text and as
// a file; paging in key order and the row limits (with a small cap injected into the producer);
// and the messages of refused formats, connections and filters. A SQL export replayed with psql on
// PostgreSQL, and with the sqlite3 client on SQLite.
#include <gtest/gtest.h>

#include <thread>

#include "export/commands_fixture.hpp"
#include "export/export_jobs.hpp"
#include "export/table_export.hpp"
#include "export/table_export_run.hpp"
#include "export/xlsx_reader.hpp"
#include "platform/program_run.hpp"
#include "runtime/block_on.hpp"

namespace morvex::exporting::testing {
namespace {

struct ProducerRun {
    Result<void> produced;
    Result<std::string> text;  // what the CSV writer job made of the stream
};

class TableExportTest : public ExportCommandsTest {
protected:
    void SetUp() override {
        ExportCommandsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const bool pg = postgres();
        exec("CREATE TABLE " + table("items") +
             (pg ? " (id integer PRIMARY KEY, name text, amount numeric(10,2), data bytea, note text)"
                 : " (id INTEGER PRIMARY KEY, name TEXT, amount NUMERIC, data BLOB, note TEXT)"));
        exec("INSERT INTO " + table("items") + " VALUES (1, 'first', 1.5, " + blob("00ff") + ", '-12.5'), " +
             "(2, 'sec\"ond', 2.25, " + blob("dead") + ", 'a,b'), (3, NULL, NULL, NULL, '=cmd'), " +
             "(4, 'it''s', 10, " + blob("") + ", NULL)");
        exec("CREATE TABLE " + table("nokey") + " (a integer, b text)");
        exec("INSERT INTO " + table("nokey") + " VALUES (1, 'x'), (2, 'y'), (3, 'z')");
        exec("CREATE TABLE " + table("pairs") + " (a integer, b integer, v text, PRIMARY KEY (b, a))");
        exec("INSERT INTO " + table("pairs") + " VALUES (2, 1, 'c'), (1, 2, 'b'), (1, 1, 'a'), (2, 0, 'd')");
    }

    std::string blob(const std::string &hex) const { return postgres() ? "'\\x" + hex + "'" : "X'" + hex + "'"; }
    // The cell text of a blob as the driver shows it.
    std::string blob_text(const std::string &hex) const { return postgres() ? "\\x" + hex : "X'" + hex + "'"; }
    // A numeric(10,2) ten reads back as a float on PostgreSQL, an integer in SQLite.
    std::string ten() const { return postgres() ? "10.0" : "10"; }

    std::string expected_csv() const {
        return "id,name,amount,data,note\n2,\"sec\"\"ond\",2.25," + blob_text("dead") +
               ",\"a,b\"\n3,,,,'=cmd\n4,it's," + ten() + "," + blob_text("") + ",\n";
    }
    std::string expected_json() const {
        auto escaped = [](const std::string &text) {
            std::string out;
            for (char c : text) {
                if (c == '\\') out += '\\';
                out += c;
            }
            return out;
        };
        return "[\n  {\n    \"id\": 2,\n    \"name\": \"sec\\\"ond\",\n    \"amount\": 2.25,\n    \"data\": \"" +
               escaped(blob_text("dead")) +
               "\",\n    \"note\": \"a,b\"\n  },\n  {\n    \"id\": 3,\n    \"name\": null,\n    \"amount\": null,\n"
               "    \"data\": null,\n    \"note\": \"=cmd\"\n  },\n  {\n    \"id\": 4,\n    \"name\": \"it's\",\n"
               "    \"amount\": " +
               ten() + ",\n    \"data\": \"" + escaped(blob_text("")) + "\",\n    \"note\": null\n  }\n]";
    }
    std::string expected_sql() const {
        const std::string prefix = "INSERT INTO \"" + schema_ +
                                   "\".\"items\" (\"id\", \"name\", \"amount\", \"data\", \"note\") VALUES (";
        const std::string dead = postgres() ? "E'\\\\xdead'::bytea" : "X'dead'";
        const std::string empty = postgres() ? "E'\\\\x'::bytea" : "X''";
        return sql_preamble() + prefix + "2, 'sec\"ond', 2.25, " + dead + ", 'a,b');\n" + prefix +
               "3, NULL, NULL, NULL, '=cmd');\n" + prefix + "4, 'it''s', " + ten() + ", " + empty + ", NULL);\n";
    }

    ProducerRun run_producer(std::optional<std::uint64_t> cap, const std::string &table_name,
                             std::optional<std::string> filter, std::uint64_t page_size,
                             std::optional<records::DbType> kind = std::nullopt) {
        auto driver = runtime::block_on(runtime_, state_->pool->get_driver("src"));
        EXPECT_TRUE(driver.ok());
        records::ExportRequest request{"src", database_, schema_, table_name, "csv", std::move(filter)};
        auto [sender, receiver] = db::ExportChannel::open(db::export_channel_capacity);
        std::optional<Result<std::string>> text;
        std::thread writer([&text, receiver = std::move(receiver)]() mutable {
            text = export_stream_to_text(CsvFormat{}, std::move(receiver));
        });
        const auto db_type = kind ? *kind : postgres() ? records::DbType::Postgres : records::DbType::Sqlite;
        auto produced = runtime::block_on(
            runtime_, produce_and_finish(cap, *driver, db_type, std::move(request), std::move(sender), page_size));
        writer.join();
        return {std::move(produced), std::move(*text)};
    }
};

TEST_P(TableExportTest, EveryFormatOfAFilteredTableAsTextAndFile) {
    const struct {
        const char *format;
        std::string expected;
    } cases[] = {{"csv", expected_csv()}, {"json", expected_json()}, {"sql", expected_sql()}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        const auto request = table_request("items", c.format, "id > 1");
        EXPECT_EQ(text_answer(call("export_table_data", {{"request", request}})), c.expected);
        const auto target = scratch_ / (std::string("items.") + c.format);
        EXPECT_EQ(call("export_table_to_file", {{"request", request}, {"filePath", target.string()}}), "ok: null");
        EXPECT_EQ(read_bytes(target), c.expected);
    }
}

TEST_P(TableExportTest, XlsxOfAFilteredTable) {
    const auto target = scratch_ / "items.xlsx";
    EXPECT_EQ(call("export_table_to_file",
                   {{"request", table_request("items", "xlsx", "id > 1")}, {"filePath", target.string()}}),
              "ok: null");
    const auto book = read_workbook(target, scratch_);
    EXPECT_EQ(book["sheets"], Json::array({"items"}));
    EXPECT_EQ(book["max_row"], 4);
    const Json &cells = book["cells"];
    EXPECT_EQ(cells["A1"]["value"], "id");
    EXPECT_TRUE(cells["A1"]["bold"]);
    EXPECT_EQ(cells["A2"]["value"], 2);
    EXPECT_EQ(cells["B2"]["value"], "sec\"ond");
    EXPECT_EQ(cells["C2"]["value"], 2.25);
    EXPECT_EQ(cells["D2"]["value"], blob_text("dead"));
    EXPECT_EQ(cells["E3"]["value"], "=cmd");
    EXPECT_EQ(cells["E3"]["type"], "s");
    EXPECT_EQ(cells["C4"]["value"], 10);
    EXPECT_FALSE(cells.contains("E4"));
}

TEST_P(TableExportTest, PagesFollowTheKeyInColumnOrder) {
    // Key (b, a), columns a, b: the rows come sorted by a, then b; two rows a page.
    auto paged = run_producer(std::nullopt, "pairs", std::nullopt, 2);
    ASSERT_TRUE(paged.produced.ok()) << paged.produced.message();
    ASSERT_TRUE(paged.text.ok()) << paged.text.message();
    EXPECT_EQ(*paged.text, "a,b,v\n1,1,a\n1,2,b\n2,0,d\n2,1,c\n");

    // A filter matching exactly one full page still ends with the header sent once.
    auto full_page = run_producer(std::nullopt, "items", "id > 2", 2);
    ASSERT_TRUE(full_page.text.ok()) << full_page.text.message();
    EXPECT_EQ(*full_page.text, "id,name,amount,data,note\n3,,,,'=cmd\n4,it's," + ten() + "," + blob_text("") + ",\n");

    auto none = run_producer(std::nullopt, "items", "id > 100", 2);
    ASSERT_TRUE(none.text.ok()) << none.text.message();
    EXPECT_EQ(*none.text, "id,name,amount,data,note\n");
}

TEST_P(TableExportTest, RowLimitStopsTheExportInsteadOfCuttingIt) {
    const struct {
        std::uint64_t cap;
        const char *table;
        const char *filter;
        std::string expected;
    } cases[] = {
        {2, "items", "id > 1",
         "'items' has more than 2 matching rows; the export was stopped instead of being truncated. Narrow it down "
         "with a filter, or export to a file."},
        {2, "nokey", nullptr,
         "'nokey' has more than 2 matching rows; the export was stopped instead of being truncated. Narrow it down "
         "with a filter (tables without a primary key can't be paged reliably)."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        auto stopped = run_producer(c.cap, c.table, c.filter ? std::optional<std::string>(c.filter) : std::nullopt, 2);
        ASSERT_FALSE(stopped.produced.ok());
        EXPECT_EQ(stopped.produced.message(), c.expected);
        ASSERT_FALSE(stopped.text.ok());
        EXPECT_EQ(stopped.text.message(), "The export did not finish.");
    }
    // A Cassandra table is read in one request whatever its key, so it meets the unpaged limit.
    auto cassandra = run_producer(2, "items", std::nullopt, 2, records::DbType::Cassandra);
    EXPECT_EQ(cassandra.produced.message(),
              "'items' has more than 2 matching rows; the export was stopped instead of being truncated. Narrow it "
              "down with a filter (tables without a primary key can't be paged reliably).");

    auto at_cap = run_producer(3, "nokey", std::nullopt, 2);
    ASSERT_TRUE(at_cap.text.ok()) << at_cap.text.message();
    EXPECT_EQ(*at_cap.text, "a,b\n1,x\n2,y\n3,z\n");
}

TEST_P(TableExportTest, RefusalsAndDriverErrors) {
    const struct {
        const char *command;
        Json request;
        std::string expected;
    } cases[] = {
        {"export_table_data", table_request("items", "xlsx"), "error: xlsx export must use export_table_to_file"},
        {"export_table_data", table_request("items", " csv"), "error: Unsupported format:  csv"},
        {"export_table_data", table_request("items", "CSV"), "error: Unsupported format: CSV"},
        {"export_table_to_file", table_request("items", "Json"), "error: Unsupported format: Json"},
    };
    for (const auto &c : cases) {
        for (const char *connection : {"src", "nope"}) {
            Json request = c.request;
            request["connection_id"] = connection;
            EXPECT_EQ(call(c.command, {{"request", request}, {"filePath", (scratch_ / "x").string()}}), c.expected)
                << c.command << " " << connection;
        }
    }
    Json unknown = table_request("items", "csv");
    unknown["connection_id"] = "nope";
    EXPECT_EQ(call("export_table_data", {{"request", unknown}}), "error: Connection 'nope' not found");

    // The driver's refusal of a filter or a missing table is the answer; no file is left.
    for (const auto &request :
         {table_request("items", "csv", "id > 1; DROP TABLE items"), table_request("missing", "csv")}) {
        const auto answer = call("export_table_to_file",
                                 {{"request", request}, {"filePath", (scratch_ / "x.csv").string()}});
        EXPECT_TRUE(answer.starts_with("error: ")) << answer;
        for (const auto &name : names_in(scratch_.path())) EXPECT_EQ(name, "source.db") << answer;
    }
    EXPECT_TRUE(call("execute_query", execute_request("SELECT count(*) FROM " + table("items"))).starts_with("ok: "));
}

INSTANTIATE_TEST_SUITE_P(Backends, TableExportTest, ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         backend_name);

class PgTableExportTest : public ExportCommandsTest {
protected:
    // psql on the test database, stopping at the first error; its exit status and output.
    static morvex::testing::ProgramRun psql(const std::vector<std::string> &arguments) {
        const auto server = *morvex::testing::pg_server();
        std::vector<std::string> argv = {"psql",
                                         "-X",
                                         "-q",
                                         "-A",
                                         "-t",
                                         "-v",
                                         "ON_ERROR_STOP=1",
                                         "-h",
                                         server.host,
                                         "-p",
                                         std::to_string(server.port),
                                         "-U",
                                         server.user,
                                         "-d",
                                         server.database};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return morvex::testing::run_program(argv, {{"PGPASSWORD", server.password}, {"PGTZ", "UTC"}});
    }
};

// A SQL export replayed with psql gives the table back: dates past the year 9999 (shown with a "+"
// that PostgreSQL refuses on input) and before the year 1, while a text that looks like one keeps its "+".
TEST_P(PgTableExportTest, ASqlExportOfFarDatesReplaysWithPsql) {
    exec("CREATE TABLE " + table("far") + " (id int PRIMARY KEY, d date, ts timestamp, tz timestamptz, note text)");
    exec("INSERT INTO " + table("far") +
         " VALUES (1, '10000-01-01', '10000-01-01 10:00', '10000-01-01 10:00+00', '+10000-01-01'), "
         "(2, '0044-03-15 BC', '0044-03-15 12:00 BC', '0044-03-15 12:00+00 BC', 'bc'), "
         "(3, '5874897-12-31', '294276-12-31 23:59:59.999999', '2024-05-06 07:08:09.5+00', NULL)");
    const auto target = scratch_ / "far.sql";
    ASSERT_EQ(call("export_table_to_file", {{"request", table_request("far", "sql")}, {"filePath", target.string()}}),
              "ok: null");
    exec("ALTER TABLE " + table("far") + " RENAME TO far_source");
    exec("CREATE TABLE " + table("far") + " (LIKE " + table("far_source") + ")");

    const auto replayed = psql({"-f", target.string()});
    ASSERT_EQ(replayed.exit_status, 0) << replayed.output;
    const std::string rows = "SELECT string_agg(concat_ws('|', id, d, ts, tz, note), ',' ORDER BY id) FROM ";
    const auto copy = psql({"-c", rows + table("far")});
    const auto source = psql({"-c", rows + table("far_source")});
    EXPECT_EQ(copy.output, source.output);
    EXPECT_EQ(copy.output, "1|10000-01-01|10000-01-01 10:00:00|10000-01-01 10:00:00+00|+10000-01-01,"
                           "2|0044-03-15 BC|0044-03-15 12:00:00 BC|0044-03-15 12:00:00+00 BC|bc,"
                           "3|5874897-12-31|294276-12-31 23:59:59.999999|2024-05-06 07:08:09.5+00\n");
}

// A filter may call a routine that writes: the export reads in a read-only transaction, whether the
// table has a key (one streamed statement) or not (one request), so the server refuses the write
// and psql finds the log empty.
TEST_P(PgTableExportTest, AFilterCallingARoutineThatWritesIsRefused) {
    exec("CREATE TABLE " + table("log") + " (n int)");
    exec("CREATE FUNCTION " + table("side") + "() RETURNS int LANGUAGE sql AS 'INSERT INTO " + table("log") +
         " VALUES (1) RETURNING 1'");
    exec("CREATE TABLE " + table("keyed") + " (id int PRIMARY KEY)");
    exec("CREATE TABLE " + table("loose") + " (id int)");
    for (const char *name : {"keyed", "loose"}) exec("INSERT INTO " + table(name) + " SELECT generate_series(1, 3)");

    const std::string filter = table("side") + "() = 1";
    for (const char *name : {"keyed", "loose"}) {
        SCOPED_TRACE(name);
        const auto request = table_request(name, "csv", filter);
        const std::string refused =
            "error: error returned from database: cannot execute INSERT in a read-only transaction";
        EXPECT_EQ(call("export_table_to_file", {{"request", request}, {"filePath", (scratch_ / "out.csv").string()}}),
                  refused);
        EXPECT_TRUE(names_in(scratch_.path()).empty());
        EXPECT_EQ(call("export_table_data", {{"request", request}}), refused);
    }
    EXPECT_EQ(psql({"-c", "SELECT count(*) FROM " + table("log")}).output, "0\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, PgTableExportTest, ::testing::Values(Backend::Postgres), backend_name);

using SqliteTableExportTest = ExportCommandsTest;

// `script` run by the sqlite3 client on `database`, as a user replays an export; what it printed.
morvex::testing::ProgramRun sqlite3_client(const std::filesystem::path &database, const std::string &script) {
    return morvex::testing::run_program({"sqlite3", "-bail", database.string()}, {}, script);
}

// The client reads its input line by line, where a carriage return before a line feed is dropped
// and a NUL ends the line; texts holding both come back from the replayed export as they were.
TEST_P(SqliteTableExportTest, ASqlExportOfCarriageReturnsAndNulsReplaysWithTheSqlite3Client) {
    exec("CREATE TABLE " + table("notes") + " (id INTEGER PRIMARY KEY, v TEXT)");
    exec("INSERT INTO " + table("notes") +
         " VALUES (1, 'windows' || char(13, 10) || 'lines' || char(13, 10)), "
         "(2, 'nul' || char(0) || 'inside'), (3, char(13)), (4, char(0, 13, 10, 0)), (5, 'it''s plain'), "
         // Runs longer than the older clients' 127 arguments to one function.
         "(6, replace(printf('%.300c', '-'), '-', char(13))), (7, replace(printf('%.200c', '-'), '-', char(0)))");
    const auto target = scratch_ / "notes.sql";
    ASSERT_EQ(call("export_table_to_file", {{"request", table_request("notes", "sql")}, {"filePath", target.string()}}),
              "ok: null");
    const auto copy = scratch_ / "copy.db";
    const auto created = sqlite3_client(copy, "CREATE TABLE notes (id INTEGER PRIMARY KEY, v TEXT);");
    ASSERT_EQ(created.exit_status, 0) << created.output;
    const auto replayed = sqlite3_client(copy, read_bytes(target));
    ASSERT_EQ(replayed.exit_status, 0) << replayed.output;

    const std::string rows = "SELECT id, typeof(v), hex(v) FROM notes ORDER BY id;";
    const auto source = sqlite3_client(scratch_ / "source.db", rows);
    EXPECT_EQ(sqlite3_client(copy, rows).output, source.output);
    const auto repeated = [](const std::string &hex, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += hex;
        return text;
    };
    EXPECT_EQ(source.output, "1|text|77696E646F77730D0A6C696E65730D0A\n2|text|6E756C00696E73696465\n3|text|0D\n"
                             "4|text|000D0A00\n5|text|6974277320706C61696E\n6|text|" +
                                 repeated("0D", 300) + "\n7|text|" + repeated("00", 200) + "\n");
}

// Each value comes back in the storage class it had, whatever its column's declared type: the
// infinities stay REAL, a blob stays a BLOB in an untyped or ANY column, a text that looks like a
// blob literal, an infinity or a number stays TEXT (in a BLOB and a REAL column too), and integers
// past 2^53 stay INTEGER.
TEST_P(SqliteTableExportTest, ASqlExportReplaysEveryValueInItsStorageClass) {
    const std::string columns = "(id INTEGER PRIMARY KEY, r REAL, u, a ANY, b BLOB, t TEXT)";
    exec("CREATE TABLE " + table("kinds") + " " + columns);
    exec("INSERT INTO " + table("kinds") +
         " VALUES "
         "(1, 9e999, X'0102', X'0102', 'X''0102''', 'Infinity'), "
         "(2, -9e999, 'X''0102''', 'Infinity', X'', '-Infinity'), "
         "(3, 'Infinity', 9223372036854775807, -9007199254740993, '9007199254740993', X'00ff'), "
         "(4, 1.5, 3.0, 'a' || char(13, 10) || 'b', 1e300, '12'), "
         "(5, NULL, x'', '', -1.7976931348623157e308, NULL)");
    const auto target = scratch_ / "kinds.sql";
    ASSERT_EQ(call("export_table_to_file", {{"request", table_request("kinds", "sql")}, {"filePath", target.string()}}),
              "ok: null");
    const auto copy = scratch_ / "copy.db";
    const auto replayed = sqlite3_client(copy, "CREATE TABLE kinds " + columns + ";\n" + read_bytes(target));
    ASSERT_EQ(replayed.exit_status, 0) << replayed.output;

    std::string rows = "SELECT id";
    for (const char *column : {"r", "u", "a", "b", "t"})
        rows += fmt::format(", typeof({0}) || ' ' || quote({0})", column);
    rows += " FROM kinds ORDER BY id;";
    const auto source = sqlite3_client(scratch_ / "source.db", rows);
    EXPECT_EQ(sqlite3_client(copy, rows).output, source.output);
    EXPECT_EQ(source.output,
              "1|real Inf|blob X'0102'|blob X'0102'|text 'X''0102'''|text 'Infinity'\n"
              "2|real -Inf|text 'X''0102'''|text 'Infinity'|blob X''|text '-Infinity'\n"
              "3|text 'Infinity'|integer 9223372036854775807|integer -9007199254740993|text '9007199254740993'|"
              "blob X'00FF'\n"
              "4|real 1.5|real 3.0|text 'a\r\nb'|real 1.0e+300|text '12'\n"
              "5|null NULL|blob X''|text ''|real -1.79769313486231562234e+308|null NULL\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, SqliteTableExportTest, ::testing::Values(Backend::Sqlite), backend_name);

}  // namespace
}  // namespace morvex::exporting::testing

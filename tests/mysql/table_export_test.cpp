// SQL exports of MariaDB tables replayed with the mariadb client into an empty copy of the table,
// and the client comparing both: BIT values past 2^53 and 2^63, geometries of several kinds with
// their SRID, texts holding carriage returns, NULs (which the client drops or stops at when they
// stand raw in its input) and backslashes, replayed with NO_BACKSLASH_ESCAPES too, values of most
// column types, and INVISIBLE columns come back as they were, from a keyed table streamed in one
// statement and from a table without a key read in one request. A filter calling a function that
// writes leaves nothing behind.
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "db/stream.hpp"
#include "export/export_jobs.hpp"
#include "export/table_export_run.hpp"
#include "mysql/mysql_fixture.hpp"
#include "platform/program_run.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MysqlServerTest;

class TableExportReplayTest : public MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE shapes (id INT PRIMARY KEY, hid INT INVISIBLE DEFAULT 0, b1 BIT(1), b8 BIT(8), "
                "b64 BIT(64), g GEOMETRY, p POINT, poly POLYGON)");
        prepare("INSERT INTO shapes (id, hid, b1, b8, b64, g, p, poly) VALUES "
                "(1, 7, b'1', 3, 18446744073709551615, ST_GeomFromText('POINT(1 2)', 4326), "
                "ST_GeomFromText('POINT(-1.5 2.25)'), "
                "ST_GeomFromText('POLYGON((0 0,4 0,4 4,0 0),(1 1,2 1,2 2,1 1))', 3857)), "
                "(2, 8, b'0', 255, 9223372036854775809, ST_GeomFromText('LINESTRING(0 0,1 1)'), NULL, NULL), "
                "(3, 9, NULL, 0, 9007199254740993, "
                "ST_GeomFromText('GEOMETRYCOLLECTION(POINT(1 1),LINESTRING(0 0,2 2))', 4326), "
                "ST_GeomFromText('POINT(0 0)', 3857), ST_GeomFromText('POLYGON((0 0,1 0,1 1,0 0))'))");
        prepare("CREATE TABLE notes (id INT PRIMARY KEY, v TEXT, c VARCHAR(16))");
        prepare("INSERT INTO notes VALUES (1, 'windows\\r\\nlines\\r\\n', 'nul\\0inside'), "
                "(2, '\\r', '\\0\\r\\n\\0'), (3, 'back\\\\slash\\r', 'it''s')");
        prepare(
            "CREATE TABLE mixed (id INT PRIMARY KEY, big BIGINT UNSIGNED, d DECIMAL(30,10), f DOUBLE, "
            "r FLOAT, day DATE, moment DATETIME(6), stamp TIMESTAMP(3) NULL, span TIME(3), y YEAR, "
            "c CHAR(4), v VARCHAR(20), t TEXT, raw VARBINARY(8), e ENUM('a','b c'), s SET('x','y'), j JSON) CHARSET utf8mb4");
        prepare("INSERT INTO mixed VALUES (1, 18446744073709551615, -12345678901234567890.0123456789, 0.1, 1.5, "
                "'0001-01-01', '9999-12-31 23:59:59.999999', '2024-02-29 12:00:00.125', '-838:59:59.000', 1901, "
                "'ab', 'ünï ☃ 😀', 'tab\there', 0x00ff10, 'b c', 'x,y', '{\"k\": [1, 2.5, null]}'), "
                "(2, 0, 0, -1e300, -0, '2024-02-29', '1970-01-01 00:00:00', NULL, '00:00:00.001', 2155, '', '', "
                "'', '', 'a', '', '[]'), "
                "(3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
        prepare("CREATE TABLE loose (hid INT INVISIBLE DEFAULT 0, a BIT(64), note VARCHAR(8))");
        prepare("INSERT INTO loose (hid, a, note) VALUES (5, 18446744073709551614, 'x'), (6, 1, NULL)");
    }

    // The SQL export of `table`'s rows that match `filter`, with its INSERTs aimed at `target`.
    Result<std::string> sql_export(const std::string &table, const std::string &target,
                                   std::optional<std::string> filter = std::nullopt,
                                   records::DbType kind = records::DbType::MariaDb) {
        records::ExportRequest request{"src", database_, database_, table, "sql", std::move(filter)};
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        std::optional<Result<std::string>> text;
        std::thread writer([&text, &target, receiver = std::move(receiver)]() mutable {
            text = exporting::export_stream_to_text(
                exporting::SqlFormat{target, std::nullopt, exporting::ExportDialect::MySql}, std::move(receiver));
        });
        // A page size of two rows, which the keyed table stream, one statement, does not need.
        auto produced = run(exporting::testing::produce_and_finish(std::nullopt, driver(kind), kind, std::move(request),
                                                                   std::move(sender), 2));
        writer.join();
        if (!produced) return std::move(produced).error();
        return std::move(*text);
    }

    // `sql` run by the mariadb client on the test's database, read from its standard input as a
    // replayed export file is (in utf8mb4: the export names no character set).
    morvex::testing::ProgramRun client(const std::string &sql) const {
        return morvex::testing::run_program({"mariadb", "--protocol=TCP", "-h", server_.host, "-P",
                                             std::to_string(server_.port), "-u", server_.user, "-D", database_,
                                             "--batch", "--skip-column-names", "--default-character-set=utf8mb4"},
                                            {{"MYSQL_PWD", server_.password}}, sql);
    }
    std::string client_output(const std::string &sql) const {
        auto ran = client(sql);
        EXPECT_EQ(ran.exit_status, 0) << sql << "\n" << ran.output;
        return ran.output;
    }
    // The server's CHECKSUM TABLE of `table`, printed as its name, a tab and the sum.
    std::string checksum(const std::string &table) const {
        const std::string printed = client_output("CHECKSUM TABLE " + table);
        return printed.substr(printed.find('\t') + 1);
    }
};

TEST_F(TableExportReplayTest, TheMariadbClientReplaysTheExportIntoAnEqualTable) {
    const struct {
        const char *table;
        const char *rows;  // every column by name, in a fixed order, the way the client prints it
        const char *first_row;
    } cases[] = {
        {"shapes",
         "SELECT id, hid, HEX(b1), HEX(b8), HEX(b64), HEX(g), ST_SRID(g), HEX(p), ST_SRID(p), HEX(poly), ST_SRID(poly) "
         "FROM {} ORDER BY id",
         "1\t7\t1\t3\tFFFFFFFFFFFFFFFF\tE61000000101000000000000000000F03F0000000000000040\t4326\t"},
        {"loose", "SELECT hid, HEX(a), note FROM {} ORDER BY hid", "5\tFFFFFFFFFFFFFFFE\tx\n"},
        {"mixed",
         "SELECT id, big, d, f, r, day, moment, stamp, span, y, HEX(c), HEX(v), HEX(t), HEX(raw), e, s, j FROM {} "
         "ORDER BY id",
         "1\t18446744073709551615\t-12345678901234567890.0123456789\t0.1\t1.5\t0001-01-01\t"
         "9999-12-31 23:59:59.999999\t2024-02-29 12:00:00.125\t-838:59:59.000\t1901\t"},
        {"notes", "SELECT id, HEX(v), HEX(c) FROM {} ORDER BY id",
         "1\t77696E646F77730D0A6C696E65730D0A\t6E756C00696E73696465\n2\t0D\t000D0A00\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        const std::string copy = std::string(c.table) + "_copy";
        prepare(fmt::format("CREATE TABLE {} LIKE {}", copy, c.table));
        auto exported = sql_export(c.table, copy);
        ASSERT_TRUE(exported) << exported.error().message;
        const std::string original = client_output(fmt::format(fmt::runtime(c.rows), c.table));
        EXPECT_TRUE(original.starts_with(c.first_row)) << original;
        // The same file, replayed in a session that reads backslashes as escapes and in one that
        // reads them as themselves.
        for (const char *mode : {"", ",NO_BACKSLASH_ESCAPES"}) {
            SCOPED_TRACE(mode);
            auto replayed = client(fmt::format("DELETE FROM {};\nSET SESSION sql_mode = CONCAT(@@sql_mode, '{}');\n{}",
                                               copy, mode, *exported));
            ASSERT_EQ(replayed.exit_status, 0) << *exported << "\n" << replayed.output;
            EXPECT_EQ(client_output(fmt::format(fmt::runtime(c.rows), copy)), original);
            EXPECT_EQ(checksum(copy), checksum(c.table));
        }
    }
}

// The table is read in a transaction that is never committed, read-only where the kind declares one
// (TiDB takes a plain one), from a keyed table ("notes") and from one without a key ("loose").
TEST_F(TableExportReplayTest, AFilterCallingAFunctionThatWritesLeavesNothingBehind) {
    prepare("CREATE TABLE log (n INT)");
    prepare("CREATE FUNCTION side() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO log VALUES (1); RETURN 1; END");
    const std::string read_only =
        "error returned from database: 1792 (25006): Cannot execute statement in a READ ONLY transaction";
    const struct {
        records::DbType kind;
        std::string expected;  // the export's error, or "ok"
    } cases[] = {
        {records::DbType::MariaDb, read_only}, {records::DbType::MySql, read_only}, {records::DbType::TiDb, "ok"}};
    for (const auto &c : cases) {
        for (const char *table : {"notes", "loose"}) {
            SCOPED_TRACE(fmt::format("{} {}", static_cast<int>(c.kind), table));
            const auto exported = sql_export(table, table, "side() = 1", c.kind);
            EXPECT_EQ(exported ? std::string("ok") : exported.error().message, c.expected);
            EXPECT_EQ(client_output("SELECT COUNT(*) FROM log"), "0\n");
        }
    }
}

// INTO in the filter would have the export's statement write a file on the server.
TEST_F(TableExportReplayTest, AFilterHoldingIntoIsRefusedAndWritesNoFile) {
    const std::string file = fmt::format("/tmp/{}.txt", database_);
    for (const std::string &filter : {"id = 1 INTO OUTFILE '" + file + "'", std::string("id = 1 INTO @v")}) {
        for (const char *table : {"notes", "loose"}) {
            SCOPED_TRACE(fmt::format("{} {}", filter, table));
            const auto exported = sql_export(table, table, filter);
            EXPECT_EQ(exported ? std::string("ok") : exported.error().message,
                      "The filter cannot hold INTO: a filter only selects rows.");
            EXPECT_EQ(client_output(fmt::format("SELECT LOAD_FILE('{}') IS NOT NULL", file)), "0\n");
            std::filesystem::remove(file);
        }
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common

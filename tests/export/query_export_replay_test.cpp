// SQL exports replayed with the engine's own client (sqlite3, psql, mariadb) give back their values
// exactly: texts holding carriage returns (alone and before a line feed), NULs where the engine's
// texts hold them, backslashes and quotes; on MariaDB in its default mode and with
// NO_BACKSLASH_ESCAPES alike, with names quoted its own way. Bytes, infinities, integers past 2^53
// and negative zeros come back as the same values of the same kind, from a table's export and from
// its query's, and from the rows on screen that name their connection. Rows on screen that name
// none know no engine and keep their texts raw.
#include <gtest/gtest.h>

#include "export/commands_fixture.hpp"
#include "export/sql_literals.hpp"

namespace morvex::exporting::testing {
namespace {

using namespace std::string_literals;
using morvex::testing::ProgramRun;
using morvex::testing::run_program;

// The session modes a MariaDB replay runs in: the server's own, and one that reads a backslash in a
// string as itself.
const std::vector<std::string> mariadb_modes = {"", "NO_BACKSLASH_ESCAPES"};

class QueryExportReplayTest : public ExportCommandsTest {
protected:
    // The texts of the query below, in the order of their ids.
    std::vector<std::string> texts() const {
        std::vector<std::string> texts = {"windows\r\nlines\r\n", "\r", "back\\slash 'quoted'\r\\r"};
        if (GetParam() != Backend::Postgres) texts.push_back("nul\0inside\r\0"s);
        return texts;
    }

    std::string query() const {
        switch (GetParam()) {
        case Backend::Sqlite:
            return "SELECT 1 AS id, 'windows' || char(13, 10) || 'lines' || char(13, 10) AS v UNION ALL "
                   "SELECT 2, char(13) UNION ALL SELECT 3, 'back\\slash ''quoted''' || char(13) || '\\r' UNION ALL "
                   "SELECT 4, 'nul' || char(0) || 'inside' || char(13, 0)";
        case Backend::Postgres:
            return "SELECT 1 AS id, E'windows\\r\\nlines\\r\\n' AS v UNION ALL SELECT 2, E'\\r' UNION ALL "
                   "SELECT 3, E'back\\\\slash ''quoted''\\r\\\\r'";
        case Backend::MariaDb:
            return "SELECT 1 AS id, 'windows\\r\\nlines\\r\\n' AS v UNION ALL SELECT 2, '\\r' UNION ALL "
                   "SELECT 3, 'back\\\\slash \\'quoted\\'\\r\\\\r' UNION ALL SELECT 4, 'nul\\0inside\\r\\0'";
        }
        return "";
    }

    // The session modes of a replay on this backend ("" for the default; on PostgreSQL a setting).
    std::vector<std::string> modes() const {
        if (GetParam() == Backend::Postgres) return {"", "standard_conforming_strings=off"};
        return GetParam() == Backend::MariaDb ? mariadb_modes : std::vector<std::string>{""};
    }

    // `script` run by the engine's client, in `mode` on MariaDB: into the database `sqlite_copy` on
    // SQLite, on the test's schema or database on the servers; what it printed.
    ProgramRun client(const std::string &script, const std::string &mode = "",
                      const std::filesystem::path &sqlite_copy = {}) const {
        switch (GetParam()) {
        case Backend::Sqlite: return run_program({"sqlite3", "-bail", sqlite_copy.string()}, {}, script);
        case Backend::Postgres: {
            const auto server = *morvex::testing::pg_server();
            return run_program({"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", server.host, "-p",
                                std::to_string(server.port), "-U", server.user, "-d", server.database},
                               {{"PGPASSWORD", server.password},
                                {"PGOPTIONS", "-c search_path=" + schema_ + (mode.empty() ? "" : " -c " + mode)}},
                               script);
        }
        case Backend::MariaDb: return mariadb_client(schema_, mode, script);
        }
        return {};
    }

    // The client reads `script` into a fresh table query_result; the texts it then holds, one
    // hexadecimal line each, in the order of their ids.
    std::string replayed_hex(const std::string &script, const std::string &mode) {
        std::string create = "CREATE TABLE query_result (id INTEGER, v TEXT);\n";
        // Each mode replays into a table of its own; PostgreSQL's notice of a table not there yet stays unsaid.
        if (GetParam() == Backend::MariaDb) create = "DROP TABLE IF EXISTS query_result;\n" + create;
        if (GetParam() == Backend::Postgres)
            create = "SET client_min_messages = warning;\nDROP TABLE IF EXISTS query_result;\n" + create;
        const std::string select =
            GetParam() == Backend::Postgres
                ? "SELECT upper(encode(convert_to(v, 'UTF8'), 'hex')) FROM query_result ORDER BY id;"
                : "SELECT hex(v) FROM query_result ORDER BY id;";
        std::filesystem::remove(scratch_ / "copy.db");
        const auto run = client(create + script + "\n" + select, mode, scratch_ / "copy.db");
        return run.exit_status == 0 ? run.output : "failed: " + run.output;
    }

    static std::string hex_lines(const std::vector<std::string> &texts) {
        std::string lines;
        for (const auto &text : texts) {
            for (const unsigned char c : text) lines += fmt::format("{:02X}", c);
            lines += '\n';
        }
        return lines;
    }
};

TEST_P(QueryExportReplayTest, TheEnginesClientReadsBackEveryText) {
    const auto target = scratch_ / "texts.sql";
    const auto answer = call("export_query_to_file",
                             {{"request", query_request(query(), "sql")}, {"filePath", target.string()}});
    ASSERT_EQ(answer, fmt::format(R"(ok: {{"rows":{},"warning":null}})", texts().size()));
    const std::string script = read_bytes(target);
    EXPECT_EQ(script.find('\0'), std::string::npos);
    EXPECT_EQ(script.find('\r'), std::string::npos) << "a tool that changes line ends cannot touch the texts";
    for (const auto &mode : modes()) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(replayed_hex(script, mode), hex_lines(texts())) << script;
    }
}

// A table of values whose plain text form would read back as another value, or as another kind of
// value, on each engine; the statements that make it ("{}" its name), and the client's query that
// describes it.
struct ValuesTable {
    std::string create;
    std::string insert;
    int rows = 0;
    std::string describe;
    std::string described;  // what the client prints for the table as inserted
};

ValuesTable values_table(Backend backend) {
    switch (backend) {
    case Backend::Sqlite:
        // Untyped columns keep whatever storage class a value arrives in.
        // A text that is not UTF-8 stays a text of the same bytes.
        return {"CREATE TABLE {} (id INTEGER PRIMARY KEY, a, b, c, d, e)",
                "INSERT INTO {} VALUES (1, X'0102', 9e999, -9e999, 9223372036854775807, CAST(x'636166e9' AS TEXT)), "
                "(2, 'X''0102''', 'Infinity', '9007199254740993', x'', 'X''636166e9'''), "
                "(3, -9007199254740993, 1.5, 'a' || char(13, 10) || 'b', NULL, NULL)",
                3,
                "SELECT id, typeof(a) || ' ' || quote(a), typeof(b) || ' ' || quote(b), typeof(c) || ' ' || quote(c), "
                "typeof(d) || ' ' || quote(d), typeof(e) || ' ' || hex(e) FROM vals ORDER BY id;",
                "1|blob X'0102'|real Inf|real -Inf|integer 9223372036854775807|text 636166E9\n"
                "2|text 'X''0102'''|text 'Infinity'|text '9007199254740993'|blob X''|text 5827363336313636653927\n"
                "3|integer -9007199254740993|real 1.5|text 'a\r\nb'|null NULL|null \n"};
    case Backend::Postgres:
        // Years past 9999, and texts and bytes whose literals hold a backslash.
        return {
            "CREATE TABLE {} (id int PRIMARY KEY, f4 real, f8 double precision, t text, d date, ts timestamp, "
            "tz timestamptz, b bytea)",
            "INSERT INTO {} VALUES (1, '-0', '-0', '-0', '10000-01-01', '10000-01-01 00:00:00', "
            "'10000-01-01 00:00:00+00', '\\x00ff5c27'), (2, 0, 0, '0', '9999-12-31', NULL, NULL, '\\x'), "
            "(3, '-Infinity', 'NaN', E'a\\\\b', NULL, NULL, NULL, NULL), (4, -1.5, -1e-300, NULL, NULL, NULL, NULL, NULL)",
            4,
            "SELECT id, f4::text, f8::text, md5(t), d::text, ts::text, (tz AT TIME ZONE 'UTC')::text, "
            "encode(b, 'hex') FROM vals ORDER BY id;",
            "1|-0|-0|f35e6e6dab145b6a7bb05238e3494a6b|10000-01-01|10000-01-01 00:00:00|10000-01-01 00:00:00|00ff5c27\n"
            "2|0|0|cfcd208495d565ef66e7dff9f98764da|9999-12-31|||\n"
            "3|-Infinity|NaN|2b28f46e64b4e84814aa8dc22ab1c36d||||\n4|-1.5|-1e-300|||||\n"};
    case Backend::MariaDb:
        return {"CREATE TABLE {} (id INT PRIMARY KEY, vb VARBINARY(8), bl BLOB, t TEXT, c VARCHAR(20)) "
                "CHARSET utf8mb4",
                "INSERT INTO {} VALUES (1, 0x0102, 0x00ff5c27, 'back\\\\slash\\r\\n', 'nul\\0 it''s'), "
                "(2, '', '', '', '\\\\'), (3, 'abc', 0x30783031, '\\\\0x', '\\\\n ünï ☃'), (4, NULL, NULL, NULL, NULL)",
                4, "SELECT id, HEX(vb), HEX(bl), HEX(t), HEX(c) FROM vals ORDER BY id;",
                "1\t0102\t00FF5C27\t6261636B5C736C6173680D0A\t6E756C002069742773\n2\t\t\t\t5C\n"
                "3\t616263\t30783031\t5C3078\t5C6E20C3BC6EC3AF20E29883\n4\tNULL\tNULL\tNULL\tNULL\n"};
    }
    return {};
}

// The export of the table and the export of its query, each replayed by the engine's client into an
// empty table (on MariaDB in both modes), describe the same table as the original.
TEST_P(QueryExportReplayTest, TableAndQueryExportsReplayTheSameValues) {
    const ValuesTable values = values_table(GetParam());
    exec(fmt::format(fmt::runtime(values.create), table("vals")));
    exec(fmt::format(fmt::runtime(values.insert), table("vals")));
    // The client's description of the table: on SQLite in the file `sqlite_file`.
    const auto described = [&](const std::filesystem::path &sqlite_file) {
        const auto run = client(values.describe, "", sqlite_file);
        return run.exit_status == 0 ? run.output : "failed: " + run.output;
    };
    ASSERT_EQ(described(scratch_ / "source.db"), values.described);

    const auto table_file = scratch_ / "table.sql";
    ASSERT_EQ(
        call("export_table_to_file", {{"request", table_request("vals", "sql")}, {"filePath", table_file.string()}}),
        "ok: null");
    const auto query_file = scratch_ / "query.sql";
    const auto query = query_request("SELECT * FROM " + table("vals") + " ORDER BY id", "sql", "vals");
    ASSERT_EQ(call("export_query_to_file", {{"request", query}, {"filePath", query_file.string()}}),
              fmt::format(R"(ok: {{"rows":{},"warning":null}})", values.rows));
    for (const auto &file : {table_file, query_file}) {
        const std::string script = read_bytes(file);
        for (const auto &mode : modes()) {
            SCOPED_TRACE(file.filename().string() + " " + mode);
            // SQLite replays into a fresh file, whose "main" schema the table export names too.
            const auto copy = scratch_ / "copy.db";
            std::filesystem::remove(copy);
            const std::string emptied = GetParam() == Backend::Sqlite
                                            ? fmt::format(fmt::runtime(values.create), "vals") + ";\n"
                                            : "DELETE FROM vals;\n";
            const auto replayed = client(emptied + script, mode, copy);
            ASSERT_EQ(replayed.exit_status, 0) << script << "\n" << replayed.output;
            EXPECT_EQ(described(copy), values.described) << script;
        }
    }
}

// The rows on screen, sent along with the connection that read them, are written in its engine's
// forms, so they replay as exactly as the query's own export does.
TEST_P(QueryExportReplayTest, RowsOnScreenReplayInTheFormsOfTheirConnection) {
    Json rows = Json::array();
    for (std::size_t i = 0; i < texts().size(); ++i) rows.push_back({i + 1, texts()[i]});
    const Json request{
        {"columns", {"id", "v"}}, {"rows", rows}, {"format", "sql"}, {"table_name", nullptr}, {"connection_id", "src"}};
    const auto target = scratch_ / "rows.sql";
    ASSERT_EQ(call("export_query_result_to_file", {{"request", request}, {"filePath", target.string()}}), "ok: null");
    const std::string script = read_bytes(target);
    EXPECT_EQ(script.find('\0'), std::string::npos);
    EXPECT_EQ(script.find('\r'), std::string::npos);
    for (const auto &mode : modes()) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(replayed_hex(script, mode), hex_lines(texts())) << script;
    }
    EXPECT_EQ(text_answer(call("export_query_result", {{"request", request}})), script);
}

// psql reads a script in the database's encoding unless it names its own: a LATIN1 database would
// store each byte of the exported UTF-8 as a character of its own.
TEST_P(QueryExportReplayTest, AClientOfAnotherEncodingReadsTheTextsAsWritten) {
    if (GetParam() != Backend::Postgres) GTEST_SKIP() << "the other clients are covered by their own replay tests";
    const std::vector<std::string> accented{"ü é ÿ", "😀 𝄞"};
    const auto query_file = scratch_ / "accented.sql";
    ASSERT_EQ(call("export_query_to_file",
                   {{"request", query_request("SELECT 1 AS id, 'ü é ÿ' AS v UNION ALL SELECT 2, '😀 𝄞'", "sql")},
                    {"filePath", query_file.string()}}),
              R"(ok: {"rows":2,"warning":null})");
    const auto rows_file = scratch_ / "accented-rows.sql";
    const Json rows_request{{"columns", {"id", "v"}},
                            {"rows", {{1, accented[0]}, {2, accented[1]}}},
                            {"format", "sql"},
                            {"table_name", nullptr},
                            {"connection_id", "src"}};
    ASSERT_EQ(call("export_query_result_to_file", {{"request", rows_request}, {"filePath", rows_file.string()}}),
              "ok: null");
    for (const auto &file : {query_file, rows_file}) {
        const std::string script = read_bytes(file);
        SCOPED_TRACE(file.filename().string());
        EXPECT_TRUE(script.starts_with("SET client_encoding = 'UTF8';\n")) << script;
        EXPECT_EQ(replayed_hex(script, "client_encoding=LATIN1"), hex_lines(accented)) << script;
    }
}

// Rows on screen that name no open connection: their texts stay in the Generic form, raw.
TEST_P(QueryExportReplayTest, RowsOnScreenKeepTheirTextsRaw) {
    Json request{{"columns", {"v"}}, {"rows", {{"a\r\nb"}}}, {"format", "sql"}, {"table_name", nullptr}};
    for (const Json &connection : {Json(), Json("closed")}) {
        if (!connection.is_null()) request["connection_id"] = connection;
        EXPECT_EQ(text_answer(call("export_query_result", {{"request", request}})),
                  "INSERT INTO \"query_result\" (\"v\") VALUES ('a\r\nb');\n")
            << connection;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryExportReplayTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres, Backend::MariaDb), backend_name);

// A MySQL-family text literal reads back as the same text, in the character set and collation a
// plain literal has in the session, whether the session reads backslashes as escapes or not.
TEST(MySqlTextLiteral, ReadsBackTheSameTextInEitherBackslashReading) {
    MORVEX_REQUIRE_MARIADB_SERVER();
    const std::vector<std::string> texts = {"plain it's", "back\\slash", "cr\r\nlf", "nul\0end"s, "\\", "\\0 ☃ \\'"};
    const struct {
        const char *connection;
        std::vector<std::string> options;
        std::string setup;
    } sessions[] = {
        {"utf8mb4", {"--default-character-set=utf8mb4"}, ""},
        {"utf8mb4_unicode_ci", {"--default-character-set=utf8mb4"}, "SET collation_connection = utf8mb4_unicode_ci;\n"},
        {"latin1", {"--default-character-set=latin1"}, ""},
    };
    for (const auto &session : sessions) {
        for (const auto &mode : mariadb_modes) {
            SCOPED_TRACE(std::string(session.connection) + " " + mode);
            std::string script = session.setup;
            std::string expected;
            for (const auto &text : texts) {
                std::string literal;
                append_string_literal(literal, ExportDialect::MySql, text);
                script += fmt::format(
                    "SELECT HEX({0}), CHARSET({0}) = CHARSET('x'), COLLATION({0}) = COLLATION('x');\n", literal);
                for (const unsigned char c : text) expected += fmt::format("{:02X}", c);
                expected += "\t1\t1\n";
            }
            const auto run = mariadb_client("", mode, script, session.options);
            ASSERT_EQ(run.exit_status, 0) << script << "\n" << run.output;
            EXPECT_EQ(run.output, expected) << script;
        }
    }
}

}  // namespace
}  // namespace morvex::exporting::testing

// A query's SQL export replayed with the engine's own client (sqlite3, psql, mariadb) gives back
// its texts exactly: carriage returns (alone and before a line feed), NULs where the engine's texts
// hold them, backslashes and quotes. The rows on screen, which know no engine, keep them raw.
#include <gtest/gtest.h>

#include "export/commands_fixture.hpp"
#include "platform/program_run.hpp"

namespace morvex::exporting::testing {
namespace {

using namespace std::string_literals;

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

    // The engine's client reads `script` into a fresh table query_result; the texts it then holds,
    // one hexadecimal line each, in the order of their ids.
    std::string replayed_hex(const std::string &script) {
        using morvex::testing::run_program;
        switch (GetParam()) {
        case Backend::Sqlite: {
            const auto run = run_program({"sqlite3", "-bail", (scratch_ / "copy.db").string()}, {},
                                         "CREATE TABLE query_result (id INTEGER, v TEXT);\n" + script +
                                             "\nSELECT hex(v) FROM query_result ORDER BY id;");
            return run.exit_status == 0 ? run.output : "failed: " + run.output;
        }
        case Backend::Postgres: {
            const auto server = *morvex::testing::pg_server();
            exec("CREATE TABLE " + table("query_result") + " (id int, v text)");
            const auto run = run_program(
                {"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", server.host, "-p",
                 std::to_string(server.port), "-U", server.user, "-d", server.database},
                {{"PGPASSWORD", server.password}, {"PGOPTIONS", "-c search_path=" + schema_}},
                script + "\nSELECT upper(encode(convert_to(v, 'UTF8'), 'hex')) FROM query_result ORDER BY id;");
            return run.exit_status == 0 ? run.output : "failed: " + run.output;
        }
        case Backend::MariaDb: {
            const auto server = *morvex::testing::mariadb_server();
            exec("CREATE TABLE " + table("query_result") + " (id int, v text)");
            // The Generic names are in double quotes, which the server reads as names in this mode.
            const auto run = run_program({"mariadb", "-N", "-B", "-h", server.host, "-P", std::to_string(server.port),
                                          "-u", server.user, schema_},
                                         {{"MYSQL_PWD", server.password}},
                                         "SET sql_mode = 'ANSI_QUOTES';\n" + script +
                                             "\nSELECT hex(v) FROM query_result ORDER BY id;");
            return run.exit_status == 0 ? run.output : "failed: " + run.output;
        }
        }
        return "";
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
    EXPECT_EQ(replayed_hex(script), hex_lines(texts()));
}

// Rows on screen were read by no connection the export knows of: their texts stay in the Generic
// form, raw.
TEST_P(QueryExportReplayTest, RowsOnScreenKeepTheirTextsRaw) {
    const Json request{{"columns", {"v"}}, {"rows", {{"a\r\nb"}}}, {"format", "sql"}, {"table_name", nullptr}};
    EXPECT_EQ(text_answer(call("export_query_result", {{"request", request}})),
              "INSERT INTO \"query_result\" (\"v\") VALUES ('a\r\nb');\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryExportReplayTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres, Backend::MariaDb), backend_name);

}  // namespace
}  // namespace morvex::exporting::testing

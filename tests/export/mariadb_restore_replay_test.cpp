// A MariaDB SQL export (of a table, of its query, and of the rows on screen with their connection)
// restored by the program's own restore gives back every text byte for byte in each column's
// character set, whatever locale the program, and so the client it starts, runs under; a client
// whose own character set is another reads it the same, since the export names its own.
#include <gtest/gtest.h>

#include "export/commands_fixture.hpp"
#include "support/environment.hpp"

namespace morvex::exporting::testing {
namespace {

using morvex::testing::VariableOverride;

class MariaDbRestoreReplayTest : public ExportCommandsTest {
protected:
    // What the mariadb client prints for `script` run in the test's database; the run's failure too.
    std::string client(const std::string &script,
                       const std::vector<std::string> &options = {"--default-character-set=utf8mb4"}) const {
        const auto run = mariadb_client(schema_, "", script, options);
        return run.exit_status == 0 ? run.output : "failed: " + run.output;
    }

    std::string restore(const std::filesystem::path &file) {
        return call(
            "restore_database",
            {{"request",
              {{"connection_id", "src"}, {"database", schema_}, {"input_path", file.string()}, {"format", "plain"}}}});
    }
};

constexpr const char *describe = "SELECT id, HEX(u4), HEX(u3), HEX(l1), HEX(u16), HEX(gr) FROM texts ORDER BY id;";

TEST_P(MariaDbRestoreReplayTest, EveryCharacterSetComesBackByteForByteUnderAnyLocale) {
    exec("CREATE TABLE " + table("texts") +
         " (id INT PRIMARY KEY, u4 TEXT CHARSET utf8mb4, u3 VARCHAR(40) CHARSET utf8mb3, "
         "l1 VARCHAR(40) CHARSET latin1, u16 VARCHAR(40) CHARSET utf16, gr VARCHAR(40) CHARSET greek)");
    const Json columns = {"id", "u4", "u3", "l1", "u16", "gr"};
    // Texts with a backslash go as their bytes, the others as quoted literals: both kinds are read
    // in the connection's character set.
    const Json rows = {{1, "ü é 😀 𝄞", "ü é ☃", "ü é ß", "ü 😀", "αβγ"},
                       {2, "back\\slash ü 😀", "ü\\", "é\\", "😀\\", "δ\\"},
                       {3, nullptr, nullptr, nullptr, nullptr, nullptr}};
    exec("INSERT INTO " + table("texts") +
         " VALUES (1, 'ü é 😀 𝄞', 'ü é ☃', 'ü é ß', 'ü 😀', 'αβγ'), "
         "(2, 'back\\\\slash ü 😀', 'ü\\\\', 'é\\\\', '😀\\\\', 'δ\\\\'), (3, NULL, NULL, NULL, NULL, NULL)");
    const std::string stored =
        "1\tC3BC20C3A920F09F988020F09D849E\tC3BC20C3A920E29883\tFC20E920DF\t00FC0020D83DDE00\tE1E2E3\n"
        "2\t6261636B5C736C61736820C3BC20F09F9880\tC3BC5C\tE95C\tD83DDE00005C\tE45C\n"
        "3\tNULL\tNULL\tNULL\tNULL\tNULL\n";
    ASSERT_EQ(client(describe), stored);

    const auto table_file = scratch_ / "table.sql";
    ASSERT_EQ(
        call("export_table_to_file", {{"request", table_request("texts", "sql")}, {"filePath", table_file.string()}}),
        "ok: null");
    const auto query_file = scratch_ / "query.sql";
    ASSERT_EQ(call("export_query_to_file",
                   {{"request", query_request("SELECT * FROM " + table("texts") + " ORDER BY id", "sql", "texts")},
                    {"filePath", query_file.string()}}),
              R"(ok: {"rows":3,"warning":null})");
    const auto rows_file = scratch_ / "rows.sql";
    const Json rows_request{
        {"columns", columns}, {"rows", rows}, {"format", "sql"}, {"table_name", "texts"}, {"connection_id", "src"}};
    ASSERT_EQ(call("export_query_result_to_file", {{"request", rows_request}, {"filePath", rows_file.string()}}),
              "ok: null");

    for (const auto &file : {table_file, query_file, rows_file}) {
        const std::string script = read_bytes(file);
        EXPECT_TRUE(script.starts_with("SET NAMES utf8mb4;\n")) << script;
        for (const char *locale : {"C", "POSIX", "C.UTF-8"}) {
            SCOPED_TRACE(file.filename().string() + " under " + locale);
            ASSERT_EQ(client("DELETE FROM texts;"), "");
            {
                const VariableOverride program_locale("LC_ALL", locale);
                EXPECT_EQ(restore(file), R"(ok: "Restore completed")");
            }
            EXPECT_EQ(client(describe), stored) << script;
        }
        SCOPED_TRACE(file.filename().string() + " read by a latin1 client");
        EXPECT_EQ(client("DELETE FROM texts;\n" + script + describe, {"--default-character-set=latin1"}), stored);
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, MariaDbRestoreReplayTest, ::testing::Values(Backend::MariaDb), backend_name);

}  // namespace
}  // namespace morvex::exporting::testing

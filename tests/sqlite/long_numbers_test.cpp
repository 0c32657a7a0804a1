// Numbers no 64-bit integer or double holds, sent as JSON numbers in a change set and an import over
// the bridge's own parsing: a JSON document or a number stored as text keeps every digit, and a
// number column holds what the engine itself makes of the literal, as the sqlite3 client reads both back.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "platform/program_run.hpp"
#include "platform/test_files.hpp"
#include "support/bridge_commands.hpp"

namespace morvex::db::sqlite {
namespace {

namespace support = morvex::testing;

// The sqlite3 client's rows of `sql` on `file`, or its failure.
std::string sqlite3_client(const std::string &file, const std::string &sql) {
    const auto run = support::run_program({"sqlite3", file, sql});
    return run.exit_status == 0 ? run.output : "failed: " + run.output;
}

TEST(SqliteLongNumbers, ChangeSetsAndImportsKeepEveryDigitTheEngineKeeps) {
    support::TempDir scratch;
    const std::string file = (scratch / "long.db").string();
    // No key: the engine reads both long integers as the same double.
    ASSERT_EQ(sqlite3_client(file, "CREATE TABLE n (id NUMERIC, v NUMERIC, doc TEXT)"), "");
    support::BridgeCommands bridge;
    const nlohmann::json config{{"id", "long"}, {"name", "long"}, {"db_type", "sqlite"}, {"host", ""},  {"port", 0},
                                {"user", ""},   {"password", ""}, {"database", file},    {"color", ""}, {"ssl", false}};
    ASSERT_EQ(bridge.call("connect", nlohmann::json{{"config", config}}), R"(ok: "long")");

    EXPECT_EQ(support::write_long_numbers(bridge, {"long", "main", "main", "n"}), support::long_numbers_written);
    const auto engine_reads = sqlite3_client(":memory:",
                                             fmt::format(R"(SELECT quote({0}), quote({1}), '{{"n":{0}}}' UNION ALL )"
                                                         R"(SELECT quote({2}), quote({3}), '{{"n":{1}}}')",
                                                         support::long_integer, support::long_negative,
                                                         support::long_integer_after, support::long_decimal));
    EXPECT_EQ(sqlite3_client(file, "SELECT quote(id), quote(v), doc FROM n ORDER BY rowid"), engine_reads);
}

// The same numbers, one below the doubles and one in exponent form among them, in columns of every
// affinity: TEXT and no affinity keep the digits as sent, and INTEGER, REAL and NUMERIC hold what
// the engine makes of the number itself, as the sqlite3 client reads both back.
TEST(SqliteLongNumbers, TextColumnsKeepEveryDigitAndNumberColumnsTheEnginesNumber) {
    support::TempDir scratch;
    const std::string file = (scratch / "long.db").string();
    const std::string affinities = "i INTEGER, r REAL, n NUMERIC, t TEXT, x";
    ASSERT_EQ(sqlite3_client(file, fmt::format("CREATE TABLE w (id INTEGER PRIMARY KEY, {})", affinities)), "");
    support::BridgeCommands bridge;
    const nlohmann::json config{{"id", "long"}, {"name", "long"}, {"db_type", "sqlite"}, {"host", ""},  {"port", 0},
                                {"user", ""},   {"password", ""}, {"database", file},    {"color", ""}, {"ssl", false}};
    ASSERT_EQ(bridge.call("connect", nlohmann::json{{"config", config}}), R"(ok: "long")");

    const std::string_view numbers[] = {support::long_integer, support::long_negative, support::long_decimal,
                                        "1.2345678901234567890123e20", support::tiny_number};
    std::string inserts;
    std::string rows;
    std::string engine_rows;
    for (const auto number : numbers) {
        inserts += fmt::format(R"({0}{{"values":[["i",{1}],["r",{1}],["n",{1}],["t",{1}],["x",{1}]]}})",
                               inserts.empty() ? "" : ",", number);
        rows += fmt::format("{0}[{1},{1},{1},{1},{1}]", rows.empty() ? "" : ",", number);
        engine_rows += fmt::format("{0}({1},{1},{1},'{1}','{1}')", engine_rows.empty() ? "" : ",", number);
    }
    const support::BridgeTable table{"long", "main", "main", "w"};
    EXPECT_EQ(support::apply_change_set(bridge, table, "", inserts, ""), "ok: null");
    EXPECT_EQ(support::import_rows(bridge, table, R"(["i","r","n","t","x"])", "[" + rows + "]"),
              fmt::format("ok: {}", std::size(numbers)));
    const std::string read = "SELECT quote(i), quote(r), quote(n), quote(t), quote(x) FROM w ORDER BY rowid";
    const auto engine_reads = sqlite3_client(
        ":memory:",
        fmt::format("CREATE TABLE w ({0}); INSERT INTO w VALUES {1}, {1}; {2}", affinities, engine_rows, read));
    EXPECT_EQ(sqlite3_client(file, read), engine_reads);
}

}  // namespace
}  // namespace morvex::db::sqlite

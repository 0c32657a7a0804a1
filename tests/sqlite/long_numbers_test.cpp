// Numbers no 64-bit integer or double holds, sent as JSON numbers in a change set and an import over
// the bridge's own parsing: a JSON document stored as text keeps every digit, and a number column
// holds what the engine itself makes of the literal, as the sqlite3 client reads both back.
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
    const nlohmann::json config{{"id", "long"}, {"name", "long"}, {"db_type", "sqlite"}, {"host", ""}, {"port", 0},
                                {"user", ""},   {"password", ""}, {"database", file},    {"color", ""}, {"ssl", false}};
    ASSERT_EQ(bridge.call("connect", nlohmann::json{{"config", config}}), R"(ok: "long")");

    EXPECT_EQ(support::write_long_numbers(bridge, {"long", "main", "main", "n"}), support::long_numbers_written);
    const auto engine_reads = sqlite3_client(
        ":memory:", fmt::format(R"(SELECT quote({0}), quote({1}), '{{"n":{0}}}' UNION ALL )"
                                R"(SELECT quote({2}), quote({3}), '{{"n":{1}}}')",
                                support::long_integer, support::long_negative, support::long_integer_after,
                                support::long_decimal));
    EXPECT_EQ(sqlite3_client(file, "SELECT quote(id), quote(v), doc FROM n ORDER BY rowid"), engine_reads);
}

}  // namespace
}  // namespace morvex::db::sqlite

// Numbers no 64-bit integer or double holds, sent as JSON numbers in a change set and an import over
// the bridge's own parsing, reach a varint key, a decimal column and a map of varints with every
// digit, as the fixture client reads them back.
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "cassandra/fixture_client.hpp"
#include "support/bridge_commands.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::cassandra {
namespace {

namespace support = morvex::testing;

constexpr const char *keyspace = "morvex_cql_long_numbers";

// The fixture client's output line of one statement, or its failure.
std::string fixture_line(const std::string &cql) {
    const auto run = support::cassandra::run_cql({cql}, keyspace);
    if (run.exit_status != 0) return "failed: " + run.output;
    return run.output.substr(run.output.rfind('{'));
}

TEST(CassandraLongNumbers, ChangeSetsAndImportsKeepEveryDigit) {
    MORVEX_REQUIRE_CASSANDRA_SERVER();
    const auto server = *support::cassandra_server();
    const auto setup = support::cassandra::run_cql(
        {fmt::format("CREATE KEYSPACE IF NOT EXISTS {} WITH replication = {{'class': 'SimpleStrategy', "
                     "'replication_factor': 1}}",
                     keyspace),
         fmt::format("CREATE TABLE IF NOT EXISTS {}.n (id varint PRIMARY KEY, v decimal, doc map<text, varint>)",
                     keyspace),
         fmt::format("TRUNCATE {}.n", keyspace)});
    ASSERT_EQ(setup.exit_status, 0) << setup.output;
    support::BridgeCommands bridge;
    const nlohmann::json config{{"id", "long"},        {"name", "long"},     {"db_type", "cassandra"},
                                {"host", server.host}, {"port", server.port}, {"user", server.user},
                                {"password", server.password}, {"database", keyspace}, {"color", ""},
                                {"ssl", false}};
    ASSERT_EQ(bridge.call("connect", nlohmann::json{{"config", config}}), R"(ok: "long")");

    EXPECT_EQ(support::write_long_numbers(bridge, {"long", keyspace, "", "n"}), support::long_numbers_written);
    const auto row = [](std::string_view id) {
        return fixture_line(fmt::format("SELECT id, v, doc FROM n WHERE id = {}", id));
    };
    const std::string empty = R"({"columns": ["id", "v", "doc"], "rows": []})";
    EXPECT_EQ(row(support::long_integer),
              fmt::format(R"({{"columns": ["id", "v", "doc"], "rows": [[{0}, "{1}", [["n", {0}]]]]}})" "\n",
                          support::long_integer, support::long_negative));
    EXPECT_EQ(row(support::long_integer_after),
              fmt::format(R"({{"columns": ["id", "v", "doc"], "rows": [[{0}, "{1}", [["n", {2}]]]]}})" "\n",
                          support::long_integer_after, support::long_decimal, support::long_negative));
    EXPECT_EQ(row(support::long_negative), empty + "\n");
}

}  // namespace
}  // namespace morvex::db::cassandra

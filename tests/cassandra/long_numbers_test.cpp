// Numbers no 64-bit integer or double holds, sent as JSON numbers in a change set and an import over
// the bridge's own parsing, reach a varint key, a decimal column and a map of varints with every
// digit, as the fixture client reads them back; so do numbers below the smallest double.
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

// The keyspace with an empty table of `columns`, and the bridge connected to it as "long".
class CassandraLongNumbers : public ::testing::Test {
protected:
    void connect(const std::string &table, const std::string &columns) {
        MORVEX_REQUIRE_CASSANDRA_SERVER();
        const auto server = *support::cassandra_server();
        const auto setup = support::cassandra::run_cql(
            {fmt::format("CREATE KEYSPACE IF NOT EXISTS {} WITH replication = {{'class': 'SimpleStrategy', "
                         "'replication_factor': 1}}",
                         keyspace),
             fmt::format("CREATE TABLE IF NOT EXISTS {}.{} ({})", keyspace, table, columns),
             fmt::format("TRUNCATE {}.{}", keyspace, table)});
        ASSERT_EQ(setup.exit_status, 0) << setup.output;
        const nlohmann::json config{
            {"id", "long"},        {"name", "long"},      {"db_type", "cassandra"},      {"host", server.host},
            {"port", server.port}, {"user", server.user}, {"password", server.password}, {"database", keyspace},
            {"color", ""},         {"ssl", false}};
        ASSERT_EQ(bridge_.call("connect", nlohmann::json{{"config", config}}), R"(ok: "long")");
    }

    support::BridgeCommands bridge_;
};

TEST_F(CassandraLongNumbers, ChangeSetsAndImportsKeepEveryDigit) {
    connect("n", "id varint PRIMARY KEY, v decimal, doc map<text, varint>");
    if (HasFatalFailure() || IsSkipped()) return;

    EXPECT_EQ(support::write_long_numbers(bridge_, {"long", keyspace, "", "n"}), support::long_numbers_written);
    const auto row = [](std::string_view id) {
        return fixture_line(fmt::format("SELECT id, v, doc FROM n WHERE id = {}", id));
    };
    const std::string empty = R"({"columns": ["id", "v", "doc"], "rows": []})";
    EXPECT_EQ(row(support::long_integer),
              fmt::format(R"({{"columns": ["id", "v", "doc"], "rows": [[{0}, "{1}", [["n", {0}]]]]}})"
                          "\n",
                          support::long_integer, support::long_negative));
    EXPECT_EQ(row(support::long_integer_after),
              fmt::format(R"({{"columns": ["id", "v", "doc"], "rows": [[{0}, "{1}", [["n", {2}]]]]}})"
                          "\n",
                          support::long_integer_after, support::long_decimal, support::long_negative));
    EXPECT_EQ(row(support::long_negative), empty + "\n");
}

// A number below the smallest double is no zero: decimal columns hold it, as the fixture client
// reads them back.
TEST_F(CassandraLongNumbers, NumbersBelowTheDoublesAreHeld) {
    connect("tiny", "id int PRIMARY KEY, n decimal, m decimal");
    if (HasFatalFailure() || IsSkipped()) return;

    EXPECT_EQ(support::write_tiny_numbers(bridge_, {"long", keyspace, "", "tiny"}, "n", "m"),
              support::tiny_numbers_written);
    for (const int id : {1, 2}) {
        EXPECT_EQ(fixture_line(fmt::format("SELECT id, n, m FROM tiny WHERE id = {}", id)),
                  fmt::format(R"({{"columns": ["id", "n", "m"], "rows": [[{}, "1E-400", "-2.5E-350"]]}})"
                              "\n",
                              id));
    }
}

}  // namespace
}  // namespace morvex::db::cassandra

// The program's command table connected as "src" to the Cassandra test server, with the outside
// client (fixture.py) at hand to build a test's tables and read back what the commands wrote.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "cassandra/fixture_client.hpp"
#include "export/commands_fixture.hpp"
#include "support/test_servers.hpp"

namespace morvex::testing::cassandra {

class ConnectedCommandsTest : public ::testing::Test, public exporting::testing::CommandSurface {
protected:
    explicit ConnectedCommandsTest(std::string keyspace) : keyspace_(std::move(keyspace)) {}

    void SetUp() override {
        MORVEX_REQUIRE_CASSANDRA_SERVER();
        const auto server = *morvex::testing::cassandra_server();
        const nlohmann::json connection{{"id", "src"},         {"name", "src"},          {"color", ""},
                                        {"ssl", false},        {"db_type", "cassandra"}, {"host", server.host},
                                        {"port", server.port}, {"user", server.user},    {"password", server.password},
                                        {"database", ""}};
        ASSERT_EQ(call("connect", {{"config", connection}}), R"(ok: "src")");
        run_outside("CREATE KEYSPACE IF NOT EXISTS " + keyspace_ +
                        " WITH replication = {'class': 'SimpleStrategy', 'replication_factor': 1};",
                    "");
    }

    void run_outside(const std::string &script) const { run_outside(script, keyspace_); }
    static void run_outside(const std::string &script, const std::string &in_keyspace) {
        const auto ran = run_cql_script(script, in_keyspace);
        ASSERT_EQ(ran.exit_status, 0) << ran.output;
    }

    // The import_data command's answer for `rows` of `columns` into the test keyspace's `table`.
    std::string import_rows(const std::string &table, const nlohmann::json &columns, const nlohmann::json &rows) {
        const nlohmann::json request{{"connection_id", "src"}, {"database", keyspace_}, {"schema", keyspace_},
                                     {"table", table},         {"columns", columns},    {"rows", rows}};
        return call("import_data", {{"request", request}});
    }

    const std::string keyspace_;
};

}  // namespace morvex::testing::cassandra

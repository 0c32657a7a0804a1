// The Cassandra test server of the test command and the fixture client that writes and reads rows on
// it beside the program: the node is the release the suite is written against, the test role logs in
// and the built-in superuser password does not, and the fixture's scripts, results and errors come
// out as its callers rely on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <nlohmann/json.hpp>

#include "cassandra/fixture_client.hpp"
#include "support/test_servers.hpp"

namespace morvex::testing::cassandra {
namespace {

using nlohmann::json;

class CassandraTestServer : public ::testing::Test {
protected:
    void SetUp() override { MORVEX_REQUIRE_CASSANDRA_SERVER(); }

    // A keyspace of this test process's own: suites run side by side on the one node.
    const std::string keyspace = "fixture_check_" + std::to_string(::getpid());

    bool keyspace_exists() const {
        const auto run = run_cql(
            {"SELECT keyspace_name FROM system_schema.keyspaces WHERE keyspace_name = '" + keyspace + "'"});
        EXPECT_EQ(run.exit_status, 0) << run.output;
        const auto results = result_sets(run);
        return !results.empty() && !results[0]["rows"].empty();
    }

    void TearDown() override {
        if (cassandra_server()) run_cql({"DROP KEYSPACE IF EXISTS " + keyspace});
    }
};

TEST_F(CassandraTestServer, IsRelease504AndLetsTheTestRoleInAsASuperuser) {
    const auto server = *cassandra_server();
    const auto run = run_cql(
        {"SELECT release_version FROM system.local",
         "SELECT role, can_login, is_superuser FROM system_auth.roles WHERE role = '" + server.user + "'"});
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const auto results = result_sets(run);
    ASSERT_EQ(results.size(), 2u) << run.output;
    EXPECT_EQ(results[0]["rows"], json::parse(R"([["5.0.4"]])"));
    EXPECT_EQ(results[1]["columns"], json::parse(R"(["role", "can_login", "is_superuser"])"));
    EXPECT_EQ(results[1]["rows"], json::array({json::array({server.user, true, true})}));
}

TEST_F(CassandraTestServer, RefusesTheBuiltInSuperuserPasswordAndAWrongOne) {
    const auto server = *cassandra_server();
    for (const auto &[user, password] :
         {std::pair<std::string, std::string>{"cassandra", "cassandra"}, {server.user, server.password + "x"}}) {
        SCOPED_TRACE(user);
        const auto run = run_cql({"SELECT release_version FROM system.local"}, {},
                                 {{"MORVEX_CASSANDRA_USER", user}, {"MORVEX_CASSANDRA_PASSWORD", password}});
        EXPECT_EQ(run.exit_status, 1) << run.output;
        EXPECT_NE(run.output.find("Bad credentials"), std::string::npos) << run.output;
    }
}

TEST_F(CassandraTestServer, RunsAScriptFromStandardInputAndReadsItsRowsBack) {
    // The semicolon inside the text literal ends no statement: only a line's last character does.
    const auto created = run_cql_script(
        "CREATE KEYSPACE " + keyspace +
        " WITH replication = {'class': 'SimpleStrategy', 'replication_factor': 1};\n"
        "CREATE TABLE " +
        keyspace +
        ".samples (kind text, id int, note text,\n"
        "  payload blob, tags map<int, text>, PRIMARY KEY (kind, id));\n"
        "INSERT INTO " +
        keyspace +
        ".samples (kind, id, note, payload, tags) VALUES ('x', 1, 'a; b', 0xcafe, {2: 'two'});\n"
        "INSERT INTO " +
        keyspace + ".samples (kind, id) VALUES ('x', 2)");
    ASSERT_EQ(created.exit_status, 0) << created.output;
    EXPECT_EQ(result_sets(created).size(), 4u) << created.output;

    const auto run = run_cql({"SELECT id, note, payload, tags FROM samples WHERE kind = 'x'"}, keyspace);
    ASSERT_EQ(run.exit_status, 0) << run.output;
    const auto results = result_sets(run);
    ASSERT_EQ(results.size(), 1u) << run.output;
    EXPECT_EQ(results[0]["columns"], json::parse(R"(["id", "note", "payload", "tags"])"));
    EXPECT_EQ(results[0]["rows"], json::parse(R"([[1, "a; b", "0xcafe", [[2, "two"]]], [2, null, null, null]])"));
}

TEST_F(CassandraTestServer, StopsAtTheFirstFailingStatementWithTheServersMessage) {
    const auto run = run_cql(
        {"SELEC 1",
         "CREATE KEYSPACE " + keyspace + " WITH replication = {'class': 'SimpleStrategy', 'replication_factor': 1}"});
    EXPECT_EQ(run.exit_status, 1) << run.output;
    EXPECT_NE(run.output.find("SELEC 1: "), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Syntax error"), std::string::npos) << run.output;
    EXPECT_FALSE(keyspace_exists());
}

}  // namespace
}  // namespace morvex::testing::cassandra

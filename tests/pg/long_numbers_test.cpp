// Numbers no 64-bit integer or double holds, sent as JSON numbers in a change set and an import over
// the bridge's own parsing, reach a numeric column, a numeric key and a jsonb document with every
// digit, as psql reads them back; so do numbers below the smallest double; the same for
// CockroachDB's statements, which PostgreSQL runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <fmt/format.h>

#include "platform/program_run.hpp"
#include "support/bridge_commands.hpp"
#include "support/test_servers.hpp"

namespace morvex {
namespace {

using testing::BridgeCommands;

class PgLongNumbers : public ::testing::TestWithParam<const char *> {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_PG_SERVER();
        server_ = *testing::pg_server();
        database_ = fmt::format("morvex_long_numbers_{}_{}", GetParam(), ::getpid());
        ASSERT_EQ(psql("postgres", "CREATE DATABASE " + database_), "");
        created_ = true;
        ASSERT_EQ(psql(database_, "CREATE TABLE n (id numeric PRIMARY KEY, v numeric, doc jsonb)"), "");
    }
    void TearDown() override {
        if (created_) psql("postgres", "DROP DATABASE " + database_ + " WITH (FORCE)");
    }

    // psql's unaligned rows, or its failure.
    std::string psql(const std::string &database, const std::string &sql) {
        const auto run = testing::run_program({"psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", server_.host,
                                               "-p", std::to_string(server_.port), "-U", server_.user, "-d", database,
                                               "-c", sql},
                                              {{"PGPASSWORD", server_.password}, {"PGSSLMODE", "disable"}});
        return run.exit_status == 0 ? run.output : "failed: " + run.output;
    }

    // The bridge's answer to connecting to the test's database as "long".
    std::string connect(BridgeCommands &bridge) {
        const nlohmann::json config{
            {"id", "long"},         {"name", "long"},       {"db_type", GetParam()},        {"host", server_.host},
            {"port", server_.port}, {"user", server_.user}, {"password", server_.password}, {"database", database_},
            {"color", ""},          {"ssl", false}};
        return bridge.call("connect", nlohmann::json{{"config", config}});
    }

    testing::PgServer server_;
    std::string database_;
    bool created_ = false;
};

TEST_P(PgLongNumbers, ChangeSetsAndImportsKeepEveryDigit) {
    BridgeCommands bridge;
    ASSERT_EQ(connect(bridge), R"(ok: "long")");

    EXPECT_EQ(testing::write_long_numbers(bridge, {"long", database_, "public", "n"}), testing::long_numbers_written);
    EXPECT_EQ(psql(database_, "SELECT id, v, doc FROM n ORDER BY id"),
              fmt::format("{0}|{1}|{{\"n\": {0}}}\n{2}|{3}|{{\"n\": {1}}}\n", testing::long_integer,
                          testing::long_negative, testing::long_integer_after, testing::long_decimal));
}

// A number below the smallest double is no zero: numeric and text columns hold it, as psql reads it
// back, and a float column refuses it with the server's own error instead of storing 0.
TEST_P(PgLongNumbers, NumbersBelowTheDoublesAreHeldOrRefused) {
    BridgeCommands bridge;
    ASSERT_EQ(connect(bridge), R"(ok: "long")");
    ASSERT_EQ(psql(database_, "CREATE TABLE u (id int PRIMARY KEY, n numeric, t text, f float8)"), "");
    const testing::BridgeTable table{"long", database_, "public", "u"};

    EXPECT_EQ(testing::write_tiny_numbers(bridge, table, "n", "t"), testing::tiny_numbers_written);
    EXPECT_EQ(psql(database_, fmt::format("SELECT id, n = {}, t::numeric = {} FROM u ORDER BY id", testing::tiny_number,
                                          testing::tiny_negative)),
              "1|t|t\n2|t|t\n");
    const auto refused = testing::apply_change_set(
        bridge, table, "", fmt::format(R"({{"values":[["id",3],["f",{}]]}})", testing::tiny_number), "");
    EXPECT_TRUE(refused.starts_with("error: ")) << refused;
    EXPECT_NE(refused.find("out of range for type double precision"), std::string::npos) << refused;
    EXPECT_EQ(psql(database_, "SELECT count(*) FROM u WHERE id = 3"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Kinds, PgLongNumbers, ::testing::Values("postgres", "cockroachdb"));

}  // namespace
}  // namespace morvex

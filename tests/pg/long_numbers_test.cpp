// Numbers no 64-bit integer or double holds, sent as JSON numbers in a change set and an import over
// the bridge's own parsing, reach a numeric column, a numeric key and a jsonb document with every
// digit, as psql reads them back; the same for CockroachDB's statements, which PostgreSQL runs.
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
        const auto run = testing::run_program(
            {"psql", "-X", "-q", "-At", "-v", "ON_ERROR_STOP=1", "-h", server_.host, "-p", std::to_string(server_.port),
             "-U", server_.user, "-d", database, "-c", sql},
            {{"PGPASSWORD", server_.password}, {"PGSSLMODE", "disable"}});
        return run.exit_status == 0 ? run.output : "failed: " + run.output;
    }

    testing::PgServer server_;
    std::string database_;
    bool created_ = false;
};

TEST_P(PgLongNumbers, ChangeSetsAndImportsKeepEveryDigit) {
    BridgeCommands bridge;
    const nlohmann::json config{{"id", "long"},         {"name", "long"},     {"db_type", GetParam()},
                                {"host", server_.host}, {"port", server_.port}, {"user", server_.user},
                                {"password", server_.password}, {"database", database_}, {"color", ""},
                                {"ssl", false}};
    ASSERT_EQ(bridge.call("connect", nlohmann::json{{"config", config}}), R"(ok: "long")");

    EXPECT_EQ(testing::write_long_numbers(bridge, {"long", database_, "public", "n"}), testing::long_numbers_written);
    EXPECT_EQ(psql(database_, "SELECT id, v, doc FROM n ORDER BY id"),
              fmt::format("{0}|{1}|{{\"n\": {0}}}\n{2}|{3}|{{\"n\": {1}}}\n", testing::long_integer,
                          testing::long_negative, testing::long_integer_after, testing::long_decimal));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PgLongNumbers, ::testing::Values("postgres", "cockroachdb"));

}  // namespace
}  // namespace morvex

// Numbers no 64-bit integer or double holds, sent as JSON numbers in a change set and an import over
// the bridge's own parsing, reach a DECIMAL(65,0) key, a DECIMAL(65,30) column and a JSON document
// with every digit, as the mariadb client reads them back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include <fmt/format.h>

#include "platform/program_run.hpp"
#include "support/bridge_commands.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::mysql_common {
namespace {

// The database is made and read by the mariadb client alone: the bridge brings the only runtime.
class MariaDbLongNumbers : public ::testing::Test {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_MARIADB_SERVER();
        server_ = *morvex::testing::mariadb_server();
        database_ = fmt::format("morvex_long_numbers_{}", ::getpid());
        ASSERT_EQ(mariadb("", "CREATE DATABASE " + database_), "");
        created_ = true;
        ASSERT_EQ(mariadb(database_, "CREATE TABLE n (id DECIMAL(65,0) PRIMARY KEY, v DECIMAL(65,30), doc JSON)"), "");
    }
    void TearDown() override {
        if (created_) mariadb("", "DROP DATABASE " + database_);
    }

    // The mariadb client's tab-separated rows, or its failure.
    std::string mariadb(const std::string &database, const std::string &sql) {
        std::vector<std::string> argv = {"mariadb", "--protocol=TCP", "-h", server_.host, "-P",
                                         std::to_string(server_.port), "-u", server_.user, "--skip-ssl", "-N", "-B",
                                         "-e", sql};
        if (!database.empty()) argv.insert(argv.end(), {"-D", database});
        const auto run = morvex::testing::run_program(argv, {{"MYSQL_PWD", server_.password}});
        return run.exit_status == 0 ? run.output : "failed: " + run.output;
    }

    morvex::testing::MariaDbServer server_;
    std::string database_;
    bool created_ = false;
};

TEST_F(MariaDbLongNumbers, ChangeSetsAndImportsKeepEveryDigit) {
    morvex::testing::BridgeCommands bridge;
    const nlohmann::json config{{"id", "long"},         {"name", "long"},     {"db_type", "mariadb"},
                                {"host", server_.host}, {"port", server_.port}, {"user", server_.user},
                                {"password", server_.password}, {"database", database_}, {"color", ""},
                                {"ssl", false}};
    ASSERT_EQ(bridge.call("connect", nlohmann::json{{"config", config}}), R"(ok: "long")");

    EXPECT_EQ(morvex::testing::write_long_numbers(bridge, {"long", database_, "", "n"}),
              morvex::testing::long_numbers_written);
    EXPECT_EQ(mariadb(database_, "SELECT id, v, doc FROM n ORDER BY id"),
              fmt::format("{0}\t{1}.000000000000000000000000000000\t{{\"n\":{0}}}\n"
                          "{2}\t{3}00000\t{{\"n\":{1}}}\n",
                          morvex::testing::long_integer, morvex::testing::long_negative,
                          morvex::testing::long_integer_after, morvex::testing::long_decimal));
}

}  // namespace
}  // namespace morvex::db::mysql_common

// Numbers no 64-bit integer or double holds, sent as JSON numbers in a change set and an import over
// the bridge's own parsing, reach a DECIMAL(65,0) key, a DECIMAL(65,30) column and a JSON document
// with every digit, as the mariadb client reads them back; so do such numbers in exponent form.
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
        std::vector<std::string> argv = {
            "mariadb", "--protocol=TCP", "-h",         server_.host, "-P", std::to_string(server_.port),
            "-u",      server_.user,     "--skip-ssl", "-N",         "-B", "-e",
            sql};
        if (!database.empty()) argv.insert(argv.end(), {"-D", database});
        const auto run = morvex::testing::run_program(argv, {{"MYSQL_PWD", server_.password}});
        return run.exit_status == 0 ? run.output : "failed: " + run.output;
    }

    // The bridge's answer to connecting to the test's database as "long".
    std::string connect(morvex::testing::BridgeCommands &bridge) {
        const nlohmann::json config{
            {"id", "long"},         {"name", "long"},       {"db_type", "mariadb"},         {"host", server_.host},
            {"port", server_.port}, {"user", server_.user}, {"password", server_.password}, {"database", database_},
            {"color", ""},          {"ssl", false}};
        return bridge.call("connect", nlohmann::json{{"config", config}});
    }

    morvex::testing::MariaDbServer server_;
    std::string database_;
    bool created_ = false;
};

TEST_F(MariaDbLongNumbers, ChangeSetsAndImportsKeepEveryDigit) {
    morvex::testing::BridgeCommands bridge;
    ASSERT_EQ(connect(bridge), R"(ok: "long")");

    EXPECT_EQ(morvex::testing::write_long_numbers(bridge, {"long", database_, "", "n"}),
              morvex::testing::long_numbers_written);
    EXPECT_EQ(mariadb(database_, "SELECT id, v, doc FROM n ORDER BY id"),
              fmt::format("{0}\t{1}.000000000000000000000000000000\t{{\"n\":{0}}}\n"
                          "{2}\t{3}00000\t{{\"n\":{1}}}\n",
                          morvex::testing::long_integer, morvex::testing::long_negative,
                          morvex::testing::long_integer_after, morvex::testing::long_decimal));
}

// The server reads a number literal with an exponent as a DOUBLE and a plain one as a DECIMAL that
// holds nine groups of nine digits. Numbers no double holds, in exponent form (as JSON numbers and as
// numeric strings), reach DECIMAL, BIGINT and TEXT columns with every digit; a plain integer longer
// than the groups and a plain fraction whose digits start past them reach a DOUBLE column as their
// nearest double, not as the largest DECIMAL or zero. The oracle is the mariadb client's CAST of the
// same numbers as text.
TEST_F(MariaDbLongNumbers, NumbersInEveryNotationReachTheColumnAsTheirValue) {
    morvex::testing::BridgeCommands bridge;
    ASSERT_EQ(connect(bridge), R"(ok: "long")");
    ASSERT_EQ(mariadb(database_, "CREATE TABLE e (id INT PRIMARY KEY, d DECIMAL(65,30), f DOUBLE, b BIGINT, t TEXT)"),
              "");
    const morvex::testing::BridgeTable table{"long", database_, "", "e"};
    constexpr std::string_view exponent_form = "1.2345678901234567890123e20";
    constexpr std::string_view exponent_plain = "123456789012345678901.23";
    constexpr std::string_view bigint_form = "1.234567890123456789e18";
    const std::string past_the_integer_groups = "1" + std::string(81, '0');
    const std::string past_the_fraction_groups = "0." + std::string(99, '0') + "1000000000000000000001";

    EXPECT_EQ(morvex::testing::apply_change_set(
                  bridge, table, "",
                  fmt::format(R"({{"values":[["id",1],["d",{0}],["f",{0}],["b",{1}],["t",{0}]]}},)"
                              R"({{"values":[["id",3],["d","{0}"],["b","{1}"]]}},)"
                              R"({{"values":[["id",4],["f",{2}]]}},{{"values":[["id",5],["f",{3}]]}})",
                              exponent_form, bigint_form, past_the_integer_groups, past_the_fraction_groups),
                  ""),
              "ok: null");
    EXPECT_EQ(morvex::testing::import_rows(bridge, table, R"(["id","d","f","b","t"])",
                                           fmt::format("[[2,{0},{0},{1},{0}]]", exponent_form, bigint_form)),
              "ok: 1");
    const auto exact = fmt::format("CAST('{0}' AS DECIMAL(65,30)), CAST('{0}' AS DOUBLE), "
                                   "CAST('{1}' AS DECIMAL(65,0))",
                                   exponent_form, bigint_form);
    EXPECT_EQ(mariadb(database_, "SELECT id, d, f, b, t FROM e ORDER BY id"),
              mariadb("", fmt::format("SELECT 1, {0}, '{1}' UNION ALL SELECT 2, {0}, '{1}' "
                                      "UNION ALL SELECT 3, CAST('{2}' AS DECIMAL(65,30)), NULL, "
                                      "CAST('{3}' AS DECIMAL(65,0)), NULL "
                                      "UNION ALL SELECT 4, NULL, CAST('1e81' AS DOUBLE), NULL, NULL "
                                      "UNION ALL SELECT 5, NULL, CAST('1e-100' AS DOUBLE), NULL, NULL",
                                      exact, exponent_plain, exponent_form, bigint_form)));
}

}  // namespace
}  // namespace morvex::db::mysql_common

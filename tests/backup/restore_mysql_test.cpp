// Dumps restored with the real mysql client into the MariaDB test servers: the dump streamed on
// its standard input, a failing statement, the client's own shell command refused in sandbox
// mode, a database name that looks like an option, and a restore over verified TLS.
#include "backup/command_fixture.hpp"
#include "db/mysql_common/literals.hpp"

namespace morvex::backup::testing {
namespace {

class MariaDbRestore : public BackupCommandTest {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_MARIADB_SERVER();
        admin_ = mariadb_config("maria");
        open_connection(admin_);
        recreate_database(admin_, database_);
    }

    void recreate_database(const records::ConnectionConfig &server, const std::string &name) {
        const auto quoted = db::mysql_common::quote_mysql_ident(name);
        ASSERT_EQ(query(server, "", "DROP DATABASE IF EXISTS " + quoted), "[]");
        ASSERT_EQ(query(server, "", "CREATE DATABASE " + quoted), "[]");
    }

    dispatch::Answer restore(const std::string &database, const std::string &dump_text,
                             const std::string &id = "maria") {
        const auto dump = scratch_ / "dump.sql";
        write_bytes(dump, dump_text);
        return call(
            "restore_database",
            {{"request",
              {{"connection_id", id}, {"database", database}, {"input_path", dump.string()}, {"format", "plain"}}}});
    }

    records::ConnectionConfig admin_;
    const std::string database_ = own_name("morvex_restore");
};

TEST_F(MariaDbRestore, StreamsTheDumpIntoTheDatabase) {
    std::string dump = "CREATE TABLE items(id int PRIMARY KEY, name text);\n";
    for (int id = 1; id <= 3000; ++id) dump += "INSERT INTO items VALUES (" + std::to_string(id) + ", 'item');\n";
    EXPECT_EQ(text(restore(database_, dump)), "ok: Restore completed");
    EXPECT_EQ(query(admin_, database_, "SELECT count(*), max(id) FROM items"), "[[3000,3000]]");
}

// The client shows the failing statement before its error; the whole trimmed output is the answer.
TEST_F(MariaDbRestore, AFailingStatementIsTheAnswer) {
    EXPECT_EQ(text(restore(database_, "CREATE TABLE kept(id int);\nINSERT INTO missing VALUES (1);\n")),
              "error: mysql restore failed: --------------\nINSERT INTO missing VALUES (1)\n--------------\n\n"
              "ERROR 1146 (42S02) at line 2: Table '" +
                  database_ + ".missing' doesn't exist");
    EXPECT_EQ(query(admin_, database_, "SELECT count(*) FROM kept"), "[[0]]");
}

TEST_F(MariaDbRestore, ADumpCannotRunShellCommands) {
    const auto marker = scratch_ / "shell-ran";
    const auto answer = text(
        restore(database_, "CREATE TABLE before_it(id int);\n\\! touch " + marker.string() + "\n"));
    EXPECT_TRUE(answer.starts_with("error: mysql restore failed: ")) << answer;
    EXPECT_NE(answer.find("sandbox"), std::string::npos) << answer;
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(MariaDbRestore, ADatabaseNameIsNeverReadAsAnOption) {
    EXPECT_EQ(text(restore("--help", "SELECT 1;\n")),
              "error: mysql restore failed: ERROR 1049 (42000): Unknown database '--help'");
    const auto option_like = "-e DROP " + database_;
    recreate_database(admin_, option_like);
    EXPECT_EQ(text(restore(option_like, "CREATE TABLE odd(id int);\n")), "ok: Restore completed");
    EXPECT_EQ(query(admin_, option_like, "SELECT count(*) FROM odd"), "[[0]]");
}

TEST_F(MariaDbRestore, ATlsConnectionRestoresOverVerifiedTls) {
    auto tls = mariadb_config("maria-tls", true);
    open_connection(tls);
    const auto server = *morvex::testing::mariadb_server();
    const auto dump = "CREATE TABLE tls_seen AS SELECT VARIABLE_VALUE AS cipher FROM information_schema.SESSION_STATUS "
                      "WHERE VARIABLE_NAME = 'Ssl_cipher';\n";
    {
        const VariableOverride trusted("MORVEX_MYSQL_ROOT_CERT", server.ca_file);
        recreate_database(tls, database_);
        EXPECT_EQ(text(restore(database_, dump, "maria-tls")), "ok: Restore completed");
        EXPECT_EQ(query(tls, database_, "SELECT cipher <> '' FROM tls_seen"), "[[1]]");
    }
    {
        const VariableOverride stranger("MORVEX_MYSQL_ROOT_CERT", server.other_ca_file);
        const auto refused = text(restore(database_, dump, "maria-tls"));
        EXPECT_TRUE(refused.starts_with("error: mysql restore failed: ")) << refused;
    }
}

}  // namespace
}  // namespace morvex::backup::testing

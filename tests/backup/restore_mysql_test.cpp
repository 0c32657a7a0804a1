// Dumps restored with the real mysql client into the MariaDB test servers: the dump streamed on
// its standard input, a failing statement, the client's own shell command refused in sandbox
// mode, a local file the dump names never read, texts read as UTF-8 under any locale unless the
// dump names its own character set, a database name that looks like an option, and a restore over
// verified TLS.
#include <sys/stat.h>

#include "backup/command_fixture.hpp"
#include "db/mysql_common/literals.hpp"
#include "platform/program_run.hpp"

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

    // What the mariadb client, the judge of what the restore left, prints for `sql` in the database.
    std::string client(const std::string &sql) const {
        const auto server = *morvex::testing::mariadb_server();
        const auto run = morvex::testing::run_program({"mariadb", "-N", "-B", "--default-character-set=utf8mb4", "-h",
                                                       server.host, "-P", std::to_string(server.port), "-u",
                                                       server.user, "-e", sql, database_},
                                                      {{"MYSQL_PWD", server.password}});
        return run.exit_status == 0 ? run.output : "failed: " + run.output;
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

// The client would send the file's contents to the server, which loads what its own user may not read.
TEST_F(MariaDbRestore, ADumpCannotMakeTheClientReadALocalFile) {
    const auto secret = scratch_ / "secret.txt";
    write_bytes(secret, "only mine\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
    const auto answer = text(restore(database_, "CREATE TABLE stolen(line text);\nLOAD DATA LOCAL INFILE '" +
                                                    secret.string() + "' INTO TABLE stolen;\n"));
    EXPECT_TRUE(answer.starts_with("error: mysql restore failed: ")) << answer;
    EXPECT_NE(answer.find("ERROR 4166 (HY000) at line 2"), std::string::npos) << answer;
    EXPECT_EQ(client("SELECT count(*) FROM stolen"), "0\n");
}

// The client would guess its character set from the locale it inherits from the program: latin1
// under C and POSIX, which doubles every accent, and a utf8 without 4-byte characters under C.UTF-8.
TEST_F(MariaDbRestore, ADumpIsReadAsUtf8UnderAnyLocaleUnlessItNamesItsOwn) {
    const std::string dump = "CREATE TABLE texts(id int, u4 text CHARSET utf8mb4, l1 varchar(10) CHARSET latin1);\n"
                             "INSERT INTO texts VALUES (1, '\xC3\xBC\xF0\x9F\x98\x80', '\xC3\xA9');\n"
                             "SET NAMES latin1;\nINSERT INTO texts VALUES (2, '\xE9', '\xE9');\n";
    for (const char *locale : {"C", "POSIX", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        recreate_database(admin_, database_);
        {
            const VariableOverride program_locale("LC_ALL", locale);
            EXPECT_EQ(text(restore(database_, dump)), "ok: Restore completed");
        }
        EXPECT_EQ(client("SELECT id, HEX(u4), HEX(l1) FROM texts ORDER BY id"), "1\tC3BCF09F9880\tE9\n2\tC3A9\tE9\n");
    }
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

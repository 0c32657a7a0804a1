// Connection set-up against the real MariaDB test servers (one offering TLS, one without): the four
// TLS modes, the wording of a refused login, and the session settings every statement relies on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db/mysql_common/connection.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::mysql_common {
namespace {

using namespace std::string_literals;

class MysqlConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_MARIADB_SERVER();
        server_ = *morvex::testing::mariadb_server();
        ::setenv("MORVEX_MYSQL_ROOT_CERT", server_.ca_file.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("MORVEX_MYSQL_ROOT_CERT"); }

    records::ConnectionConfig config(bool tls_server) const {
        records::ConnectionConfig config;
        config.host = server_.host;
        config.port = tls_server ? server_.tls_port : server_.port;
        config.user = server_.user;
        config.password = server_.password;
        return config;
    }

    Result<Connection> open(const records::ConnectionConfig &config, SslMode mode) const {
        auto params = connect_params(config, mode);
        if (!params) return std::move(params).error();
        return Connection::open(*params);
    }

    morvex::testing::MariaDbServer server_;
};

TEST_F(MysqlConnectionTest, EachTlsModeAgainstServersWithAndWithoutTls) {
    constexpr const char *no_tls_offered =
        "error occurred while attempting to establish a TLS connection: the server does not offer TLS, and this "
        "connection requires it";
    struct Case {
        SslMode mode;
        bool tls_server;
        bool encrypted;  // when it connects
        const char *error;
    };
    const Case cases[] = {
        {SslMode::Disabled, true, false, nullptr},
        {SslMode::Disabled, false, false, nullptr},
        {SslMode::Preferred, true, true, nullptr},
        {SslMode::Preferred, false, false, nullptr},
        {SslMode::Required, true, true, nullptr},
        {SslMode::Required, false, false, no_tls_offered},
        {SslMode::VerifyIdentity, true, true, nullptr},
        {SslMode::VerifyIdentity, false, false, "error occurred while attempting to establish a TLS connection: "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << ssl_mode_text(c.mode) << (c.tls_server ? " with TLS" : " without TLS"));
        auto connection = open(config(c.tls_server), c.mode);
        if (c.error != nullptr) {
            ASSERT_FALSE(connection);
            EXPECT_TRUE(connection.error().message.starts_with(c.error)) << connection.error().message;
            continue;
        }
        ASSERT_TRUE(connection) << connection.error().message;
        EXPECT_EQ(connection->tls_cipher().has_value(), c.encrypted);
        EXPECT_EQ(connection->query_value("SELECT 1").value(), "1");
    }
}

TEST_F(MysqlConnectionTest, VerifyIdentityChecksTheChainAndTheName) {
    struct Case {
        const char *label;
        std::string root_certificates;
        const char *host;
        bool accepted;
    };
    const Case cases[] = {
        {"address named by the certificate", server_.ca_file, "127.0.0.1", true},
        {"name named by the certificate", server_.ca_file, "localhost", true},
        {"unrelated root", server_.other_ca_file, "127.0.0.1", false},
        {"system roots", "", "127.0.0.1", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        if (c.root_certificates.empty()) ::unsetenv("MORVEX_MYSQL_ROOT_CERT");
        else ::setenv("MORVEX_MYSQL_ROOT_CERT", c.root_certificates.c_str(), 1);
        auto tls = config(true);
        tls.host = c.host;
        const auto connection = open(tls, SslMode::VerifyIdentity);
        if (c.accepted) {
            ASSERT_TRUE(connection) << connection.error().message;
            EXPECT_TRUE(connection->tls_cipher());
        } else {
            ASSERT_FALSE(connection);
            EXPECT_TRUE(connection.error().message.starts_with(
                "error occurred while attempting to establish a TLS connection: "))
                << connection.error().message;
        }
    }
}

TEST_F(MysqlConnectionTest, AWrongPasswordGivesTheServersRefusalWithoutThePassword) {
    for (const bool tls_server : {false, true}) {
        auto wrong = config(tls_server);
        wrong.password = "not-the-password-" + server_.password;
        const auto connection = open(wrong, tls_server ? SslMode::Required : SslMode::Disabled);
        ASSERT_FALSE(connection);
        const auto &message = connection.error().message;
        EXPECT_TRUE(message.starts_with("error returned from database: 1045 (28000): Access denied for user '" +
                                        server_.user + "'@'"))
            << message;
        EXPECT_NE(message.find("(using password: YES)"), std::string::npos) << message;
        EXPECT_EQ(message.find(wrong.password), std::string::npos);
    }
}

TEST_F(MysqlConnectionTest, AnUnreachableServerIsACommunicationError) {
    auto closed = config(false);
    closed.port = 1;
    const auto connection = open(closed, SslMode::Disabled);
    ASSERT_FALSE(connection);
    EXPECT_TRUE(connection.error().message.starts_with("error communicating with database: "))
        << connection.error().message;
}

TEST_F(MysqlConnectionTest, LocalhostGoesOverTcpToTheConfiguredPort) {
    // No server listens on the default Unix socket here: only TCP reaches the test server.
    auto local = config(false);
    local.host = "localhost";
    auto connection = open(local, SslMode::Disabled);
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ(connection->query_value("SELECT @@port").value(), std::to_string(server_.port));
}

TEST_F(MysqlConnectionTest, TheSessionHasTheSettingsStatementsRelyOn) {
    auto connection = open(config(false), SslMode::Disabled);
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ(connection->query_value("SELECT @@character_set_client").value(), "utf8mb4");
    EXPECT_EQ(connection->query_value("SELECT @@character_set_results").value(), "utf8mb4");

    // One statement per text: scripts are split before they are sent.
    const auto two = connection->execute("SELECT 1; SELECT 2");
    ASSERT_FALSE(two);
    EXPECT_TRUE(two.error().message.starts_with("error returned from database: 1064 (42000): ")) << two.error().message;

    // The text goes with its length: a NUL inside does not cut it short.
    EXPECT_EQ(connection->query_value("SELECT 'a\0b' AS v"s).value(), "a\0b"s);

    ASSERT_TRUE(connection->execute("CREATE DATABASE IF NOT EXISTS session_settings_test"));
    ASSERT_TRUE(connection->execute("USE session_settings_test"));
    ASSERT_TRUE(connection->execute("CREATE TEMPORARY TABLE t (v TEXT)"));
    const auto infile = connection->execute("LOAD DATA LOCAL INFILE '/etc/hostname' INTO TABLE t");
    ASSERT_FALSE(infile);
    EXPECT_TRUE(infile.error().message.starts_with("error returned from database: ")) << infile.error().message;
    EXPECT_EQ(connection->query_value("SELECT COUNT(*) FROM t").value(), "0");

    // Several results of one call are read to the end, so the session takes the next statement.
    ASSERT_TRUE(connection->execute("CREATE PROCEDURE two_results() BEGIN SELECT 1; SELECT 2; END"));
    EXPECT_EQ(connection->query_value("CALL two_results()").value(), "1");
    EXPECT_EQ(connection->query_value("SELECT 3").value(), "3");
    ASSERT_TRUE(connection->execute("DROP DATABASE session_settings_test"));
}

TEST_F(MysqlConnectionTest, ADatabaseNameWithABackQuoteIsTheSessionsDatabase) {
    constexpr const char *name = "we`ird db";
    {
        auto admin = open(config(false), SslMode::Disabled);
        ASSERT_TRUE(admin) << admin.error().message;
        ASSERT_TRUE(admin->execute("CREATE DATABASE IF NOT EXISTS `we``ird db`"));
    }
    auto with_database = config(false);
    with_database.database = name;
    auto connection = open(with_database, SslMode::Disabled);
    ASSERT_TRUE(connection) << connection.error().message;
    EXPECT_EQ(connection->query_value("SELECT DATABASE()").value(), name);
    ASSERT_TRUE(connection->execute("DROP DATABASE `we``ird db`"));

    with_database.database = "no such database";
    const auto missing = open(with_database, SslMode::Disabled);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("error returned from database: 1049 (42000): Unknown database"))
        << missing.error().message;
}

}  // namespace
}  // namespace morvex::db::mysql_common

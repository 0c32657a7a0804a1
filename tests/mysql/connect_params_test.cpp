// What a configuration becomes before Connector/C sees it: the shown URL, the TLS mode of each
// kind, and the refusal of every text the client would read as more than its own field.
#include <gtest/gtest.h>

#include <string>

#include "db/mysql_common/connect_params.hpp"

namespace morvex::db::mysql_common {
namespace {

using namespace std::string_literals;

records::ConnectionConfig base_config() {
    records::ConnectionConfig config;
    config.host = "db.internal";
    config.port = 3306;
    config.user = "alice";
    config.password = "s3cret";
    config.database = "shop";
    return config;
}

TEST(MysqlConnectionUrl, IsTheExactTextWithEachPartEncoded) {
    struct Case {
        const char *label;
        void (*change)(records::ConnectionConfig &);
        std::string url;
    };
    const Case cases[] = {
        {"plain", [](auto &) {}, "mysql://alice:s3cret@db.internal:3306/shop?ssl-mode=PREFERRED"},
        {"empty database has no path", [](auto &c) { c.database = ""; },
         "mysql://alice:s3cret@db.internal:3306?ssl-mode=PREFERRED"},
        {"blank database has no path", [](auto &c) { c.database = " \t\u3000"; },
         "mysql://alice:s3cret@db.internal:3306?ssl-mode=PREFERRED"},
        {"leading blank encoded", [](auto &c) { c.database = " shop"; },
         "mysql://alice:s3cret@db.internal:3306/%20shop?ssl-mode=PREFERRED"},
        {"reserved characters encoded",
         [](auto &c) {
             c.user = "a@b";
             c.password = "p:w/d";
         },
         "mysql://a%40b:p%3Aw%2Fd@db.internal:3306/shop?ssl-mode=PREFERRED"},
        {"each byte of a non-ASCII letter", [](auto &c) { c.password = "\xC3\xA9t\xC3\xA9"; },
         "mysql://alice:%C3%A9t%C3%A9@db.internal:3306/shop?ssl-mode=PREFERRED"},
        {"unreserved characters stay", [](auto &c) { c.user = "a-b.c_d~e"; },
         "mysql://a-b.c_d~e:s3cret@db.internal:3306/shop?ssl-mode=PREFERRED"},
        {"ipv6 zone", [](auto &c) { c.host = "fe80::1%eth0"; },
         "mysql://alice:s3cret@[fe80::1%25eth0]:3306/shop?ssl-mode=PREFERRED"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto config = base_config();
        c.change(config);
        EXPECT_EQ(connection_url(config, SslMode::Preferred), c.url);
    }
}

TEST(MysqlSslMode, FollowsTlsAndTrustWithEachKindsModeWithoutTls) {
    struct Case {
        bool ssl;
        bool trust;
        SslMode without_tls;
        const char *mode;
    };
    const Case cases[] = {
        {false, false, SslMode::Disabled, "DISABLED"},       {false, true, SslMode::Disabled, "DISABLED"},
        {false, false, SslMode::Preferred, "PREFERRED"},     {false, true, SslMode::Preferred, "PREFERRED"},
        {true, true, SslMode::Disabled, "REQUIRED"},         {true, true, SslMode::Preferred, "REQUIRED"},
        {true, false, SslMode::Disabled, "VERIFY_IDENTITY"}, {true, false, SslMode::Preferred, "VERIFY_IDENTITY"},
    };
    for (const auto &c : cases) {
        auto config = base_config();
        config.ssl = c.ssl;
        config.trust_server_cert = c.trust;
        EXPECT_EQ(ssl_mode_text(ssl_mode_for(config, c.without_tls)), c.mode) << c.ssl << c.trust;
    }
}

TEST(MysqlConnectParams, RefusesWhatTheClientWouldReadAsMoreThanItsField) {
    struct Case {
        const char *label;
        void (*change)(records::ConnectionConfig &);
        std::string error;
    };
    const Case cases[] = {
        {"options in the host", [](auto &c) { c.host = "db;tls-verify-peer=0"; },
         R"(error with configuration: the host "db;tls-verify-peer=0" is not a single server name or address)"},
        {"an option as the host", [](auto &c) { c.host = "local-infile=1"; },
         R"(error with configuration: the host "local-infile=1" is not a single server name or address)"},
        {"init command", [](auto &c) { c.host = "host=db;init-command=DROP DATABASE x"; },
         R"(error with configuration: the host "host=db;init-command=DROP DATABASE x" is not a single server name or address)"},
        {"plugin scheme", [](auto &c) { c.host = "plugin://db"; },
         R"(error with configuration: the host "plugin://db" is not a single server name or address)"},
        {"host list", [](auto &c) { c.host = "db1,db2"; },
         R"(error with configuration: the host "db1,db2" is not a single server name or address)"},
        {"braced value", [](auto &c) { c.host = "{db}"; },
         R"(error with configuration: the host "{db}" is not a single server name or address)"},
        {"blank inside", [](auto &c) { c.host = "db internal"; },
         R"(error with configuration: the host "db internal" is not a single server name or address)"},
        {"empty host", [](auto &c) { c.host = ""; },
         "error with configuration: the host is empty; give the server's name or address"},
        {"blank host", [](auto &c) { c.host = " \t"; },
         "error with configuration: the host is empty; give the server's name or address"},
        {"port 0", [](auto &c) { c.port = 0; },
         "error with configuration: the port is 0; give the port the server listens on"},
        {"NUL in the host", [](auto &c) { c.host = "db\0evil"s; },
         "error with configuration: the host contains a NUL character (U+0000)"},
        {"NUL in the user", [](auto &c) { c.user = "alice\0x"s; },
         "error with configuration: the user name contains a NUL character (U+0000)"},
        {"NUL in the password", [](auto &c) { c.password = "s3\0cret"s; },
         "error with configuration: the password contains a NUL character (U+0000)"},
        {"NUL in the database", [](auto &c) { c.database = "shop\0x"s; },
         "error with configuration: the database name contains a NUL character (U+0000)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto config = base_config();
        c.change(config);
        const auto params = connect_params(config, SslMode::Required);
        ASSERT_FALSE(params);
        EXPECT_EQ(params.error().message, c.error);
    }
}

TEST(MysqlConnectParams, PassesTheFieldsThroughUntouched) {
    struct Case {
        const char *label;
        void (*change)(records::ConnectionConfig &);
        std::string host;
        std::optional<std::string> database;
    };
    const Case cases[] = {
        {"name", [](auto &) {}, "db.internal", "shop"},
        {"host trimmed", [](auto &c) { c.host = "  db.internal\t"; }, "db.internal", "shop"},
        {"ipv6 unbracketed", [](auto &c) { c.host = "[::1]"; }, "::1", "shop"},
        {"ipv6 as is", [](auto &c) { c.host = "fe80::1%eth0"; }, "fe80::1%eth0", "shop"},
        {"database untrimmed, back-quote kept", [](auto &c) { c.database = " we`ird "; }, "db.internal", " we`ird "},
        {"blank database", [](auto &c) { c.database = "  "; }, "db.internal", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto config = base_config();
        c.change(config);
        const auto params = connect_params(config, SslMode::Preferred);
        ASSERT_TRUE(params) << params.error().message;
        EXPECT_EQ(params->host, c.host);
        EXPECT_EQ(params->database, c.database);
        EXPECT_EQ(params->port, 3306);
        EXPECT_EQ(params->user, "alice");
        EXPECT_EQ(params->password, "s3cret");
    }
}

TEST(MysqlConnectParams, OnlyTheVerifyingModeNamesRootCertificates) {
    ::setenv("MORVEX_MYSQL_ROOT_CERT", "/tmp/some-ca.crt", 1);
    for (const auto mode : {SslMode::Disabled, SslMode::Preferred, SslMode::Required})
        EXPECT_EQ(connect_params(base_config(), mode)->ca_file, "") << ssl_mode_text(mode);
    EXPECT_EQ(connect_params(base_config(), SslMode::VerifyIdentity)->ca_file, "/tmp/some-ca.crt");
    ::unsetenv("MORVEX_MYSQL_ROOT_CERT");
    EXPECT_EQ(connect_params(base_config(), SslMode::VerifyIdentity)->ca_file, "/etc/ssl/certs/ca-certificates.crt");
}

}  // namespace
}  // namespace morvex::db::mysql_common

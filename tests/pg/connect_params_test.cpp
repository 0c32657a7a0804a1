// What a configuration becomes before anything is sent: the shown URLs of both kinds, the default
// database, the TLS mode, the host checks and the keywords libpq is given. No server needed.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "db/cockroachdb/driver.hpp"
#include "db/pg_common/connect_params.hpp"
#include "db/postgres/driver.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "util/url_text.hpp"

namespace morvex::db::pg_common {
namespace {

records::ConnectionConfig base_config() {
    records::ConnectionConfig config;
    config.host = "db.internal";
    config.port = 5432;
    config.user = "alice";
    config.password = "s3cret";
    config.database = "app";
    return config;
}

TEST(ConnectionUrl, IsTheExactTextOfBothKinds) {
    struct Case {
        const char *label;
        void (*change)(records::ConnectionConfig &);
        std::string database;
        std::string postgres;
        std::string cockroach;
    };
    const Case cases[] = {
        {"plain", [](auto &) {}, "app", "postgres://alice:s3cret@db.internal:5432/app?sslmode=prefer",
         "postgres://alice:s3cret@db.internal:5432/app?sslmode=disable"},
        {"tls, certificate trusted", [](auto &c) { c.ssl = c.trust_server_cert = true; }, "app",
         "postgres://alice:s3cret@db.internal:5432/app?sslmode=require",
         "postgres://alice:s3cret@db.internal:5432/app?sslmode=require"},
        {"tls, certificate checked", [](auto &c) { c.ssl = true; }, "app",
         "postgres://alice:s3cret@db.internal:5432/app?sslmode=verify-full",
         "postgres://alice:s3cret@db.internal:5432/app?sslmode=verify-full"},
        {"trusted certificate without tls", [](auto &c) { c.trust_server_cert = true; }, "app",
         "postgres://alice:s3cret@db.internal:5432/app?sslmode=prefer",
         "postgres://alice:s3cret@db.internal:5432/app?sslmode=disable"},
        {"host trimmed", [](auto &c) { c.host = "  db.internal\t"; }, "app",
         "postgres://alice:s3cret@db.internal:5432/app?sslmode=prefer",
         "postgres://alice:s3cret@db.internal:5432/app?sslmode=disable"},
        {"ipv6 bracketed", [](auto &c) { c.host = "::1"; }, "app",
         "postgres://alice:s3cret@[::1]:5432/app?sslmode=prefer",
         "postgres://alice:s3cret@[::1]:5432/app?sslmode=disable"},
        {"ipv6 zone encoded", [](auto &c) { c.host = "fe80::1%eth0"; }, "app",
         "postgres://alice:s3cret@[fe80::1%25eth0]:5432/app?sslmode=prefer",
         "postgres://alice:s3cret@[fe80::1%25eth0]:5432/app?sslmode=disable"},
        {"ipv6 already bracketed", [](auto &c) { c.host = "[::1]"; }, "app",
         "postgres://alice:s3cret@[::1]:5432/app?sslmode=prefer",
         "postgres://alice:s3cret@[::1]:5432/app?sslmode=disable"},
        {"empty host", [](auto &c) { c.host = ""; }, "app", "postgres://alice:s3cret@:5432/app?sslmode=prefer",
         "postgres://alice:s3cret@:5432/app?sslmode=disable"},
        {"reserved characters encoded",
         [](auto &c) {
             c.user = "a@b";
             c.password = "p:w/d@x";
         },
         "app", "postgres://a%40b:p%3Aw%2Fd%40x@db.internal:5432/app?sslmode=prefer",
         "postgres://a%40b:p%3Aw%2Fd%40x@db.internal:5432/app?sslmode=disable"},
        {"empty password keeps the colon", [](auto &c) { c.password = ""; }, "app",
         "postgres://alice:@db.internal:5432/app?sslmode=prefer",
         "postgres://alice:@db.internal:5432/app?sslmode=disable"},
        {"database untrimmed", [](auto &) {}, " shop ",
         "postgres://alice:s3cret@db.internal:5432/%20shop%20?sslmode=prefer",
         "postgres://alice:s3cret@db.internal:5432/%20shop%20?sslmode=disable"},
        {"database with a space and a two-byte letter", [](auto &) {}, "my db\xC3\xBC",
         "postgres://alice:s3cret@db.internal:5432/my%20db%C3%BC?sslmode=prefer",
         "postgres://alice:s3cret@db.internal:5432/my%20db%C3%BC?sslmode=disable"},
        {"blank database names none", [](auto &) {}, " \t", "postgres://alice:s3cret@db.internal:5432?sslmode=prefer",
         "postgres://alice:s3cret@db.internal:5432?sslmode=disable"},
        {"unreserved characters stay", [](auto &c) { c.user = "a-b.c_d~e"; }, "x",
         "postgres://a-b.c_d~e:s3cret@db.internal:5432/x?sslmode=prefer",
         "postgres://a-b.c_d~e:s3cret@db.internal:5432/x?sslmode=disable"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto config = base_config();
        c.change(config);
        EXPECT_EQ(postgres::postgres_url(config, c.database), c.postgres);
        EXPECT_EQ(cockroachdb::cockroach_url(config, c.database), c.cockroach);
    }
}

TEST(DefaultDatabase, IsTheConfiguredNameUntrimmedOrTheKindsOwn) {
    struct Case {
        std::string configured;
        std::string postgres;
        std::string cockroach;
    };
    for (const auto &c : {Case{"app", "app", "app"}, Case{" shop ", " shop ", " shop "},
                          Case{"", "postgres", "defaultdb"}, Case{" \t\n", "postgres", "defaultdb"}}) {
        SCOPED_TRACE(c.configured);
        auto config = base_config();
        config.database = c.configured;
        EXPECT_EQ(default_database(config, postgres::postgres_kind.fallback_database), c.postgres);
        EXPECT_EQ(default_database(config, cockroachdb::cockroach_kind.fallback_database), c.cockroach);
        EXPECT_EQ(postgres::postgres_url(config, default_database(config, "postgres")),
                  "postgres://alice:s3cret@db.internal:5432/" + util::percent_encode(c.postgres) + "?sslmode=prefer");
    }
}

std::map<std::string, std::string> keywords_of(const ConnectParams &params) {
    std::map<std::string, std::string> keywords;
    for (const auto &[keyword, value] : params.keywords) keywords[keyword] = value;
    return keywords;
}

TEST(ConnectParams, GiveLibpqEveryTextAsItsOwnKeyword) {
    auto config = base_config();
    config.password = "pw host=evil";
    auto params = connect_params(config, "x host=evil sslmode=disable", SslMode::VerifyFull);
    ASSERT_TRUE(params.ok()) << params.message();
    const auto keywords = keywords_of(*params);
    EXPECT_EQ(params->keywords.size(), keywords.size()) << "each keyword once";
    EXPECT_EQ(keywords.at("host"), "db.internal");
    EXPECT_EQ(keywords.at("port"), "5432");
    EXPECT_EQ(keywords.at("user"), "alice");
    EXPECT_EQ(keywords.at("password"), "pw host=evil");
    EXPECT_EQ(keywords.at("dbname"), "x host=evil sslmode=disable");
    EXPECT_EQ(keywords.at("sslmode"), "verify-full");
    EXPECT_EQ(keywords.at("gssencmode"), "disable");
    EXPECT_EQ(keywords.at("client_encoding"), "UTF8");
    EXPECT_EQ(keywords.at("options"), "-c DateStyle=ISO,\\ MDY -c TimeZone=UTC -c extra_float_digits=2");
    // A vanished server ends a waiting call within about a minute.
    EXPECT_EQ(keywords.at("keepalives"), "1");
    EXPECT_EQ(keywords.at("keepalives_idle"), "30");
    EXPECT_EQ(keywords.at("keepalives_interval"), "10");
    EXPECT_EQ(keywords.at("keepalives_count"), "3");
    EXPECT_EQ(keywords.at("tcp_user_timeout"), "60000");
}

TEST(ConnectParams, OnlyVerifyFullTrustsARootCertificateFile) {
    ::unsetenv("MORVEX_PG_ROOT_CERT");
    for (const auto mode : {SslMode::Disable, SslMode::Prefer, SslMode::Require, SslMode::VerifyFull}) {
        SCOPED_TRACE(sslmode_text(mode));
        auto params = connect_params(base_config(), "app", mode);
        ASSERT_TRUE(params.ok());
        const auto root = keywords_of(*params).at("sslrootcert");
        if (mode == SslMode::VerifyFull) {
            EXPECT_EQ(root, "/etc/ssl/certs/ca-certificates.crt");
        } else {
            EXPECT_FALSE(std::filesystem::exists(root)) << "a file libpq would check certificates against: " << root;
        }
    }
    ::setenv("MORVEX_PG_ROOT_CERT", "/tmp/some-ca.crt", 1);
    EXPECT_EQ(keywords_of(*connect_params(base_config(), "app", SslMode::VerifyFull)).at("sslrootcert"),
              "/tmp/some-ca.crt");
    ::unsetenv("MORVEX_PG_ROOT_CERT");
}

TEST(ConnectParams, TheHostIsOnePlainNameOrAddress) {
    struct Case {
        const char *host;
        std::string libpq_host_or_error;
    };
    const Case cases[] = {
        {"db.internal", "db.internal"},
        {"  db.internal \n", "db.internal"},
        {"127.0.0.1", "127.0.0.1"},
        {"::1", "::1"},
        {"[::1]", "::1"},
        {" [fe80::1%eth0] ", "fe80::1%eth0"},
        {"fe80::1%eth0", "fe80::1%eth0"},
        {"", "error with configuration: the host is empty; give the server's name or address"},
        {" \t ", "error with configuration: the host is empty; give the server's name or address"},
        {"/var/run/postgresql",
         "error with configuration: the host \"/var/run/postgresql\" is not a single server name or address"},
        {"a,b", "error with configuration: the host \"a,b\" is not a single server name or address"},
        {"db internal", "error with configuration: the host \"db internal\" is not a single server name or address"},
        {"db\xC2\xA0internal",
         "error with configuration: the host \"db\xC2\xA0internal\" is not a single server name or address"},
        {"user@db", "error with configuration: the host \"user@db\" is not a single server name or address"},
        {"db?sslmode=disable",
         "error with configuration: the host \"db?sslmode=disable\" is not a single server name or address"},
        {"db#x", "error with configuration: the host \"db#x\" is not a single server name or address"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        auto config = base_config();
        config.host = c.host;
        auto params = connect_params(config, "app", SslMode::Prefer);
        EXPECT_EQ(params ? keywords_of(*params).at("host") : params.message(), c.libpq_host_or_error);
    }
}

TEST(ConnectParams, TextsHoldingNulAreRefused) {
    struct Case {
        const char *label;
        void (*change)(records::ConnectionConfig &, std::string &database);
        std::string message;
    };
    const std::string nul(1, '\0');
    const Case cases[] = {
        {"host", [](auto &c, auto &) { c.host = std::string("db\0evil", 7); },
         "error with configuration: the host contains a NUL character (U+0000)"},
        {"user", [](auto &c, auto &) { c.user = std::string("al\0ice", 6); },
         "error with configuration: the user name contains a NUL character (U+0000)"},
        {"password", [](auto &c, auto &) { c.password = std::string("pw\0rest", 7); },
         "error with configuration: the password contains a NUL character (U+0000)"},
        {"database", [](auto &, auto &d) { d = std::string("app\0other", 9); },
         "error with configuration: the database name contains a NUL character (U+0000)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto config = base_config();
        std::string database = "app";
        c.change(config, database);
        EXPECT_EQ(connect_params(config, database, SslMode::Prefer).message(), c.message);
    }
}

TEST(DriverConnect, RefusesABadHostBeforeConnecting) {
    runtime::Runtime runtime;
    auto config = base_config();
    config.host = "primary,replica";
    for (auto connect : {&postgres::PostgresDriver::connect, &cockroachdb::CockroachDbDriver::connect}) {
        auto driver = runtime::block_on(runtime, connect(config));
        EXPECT_EQ(driver.message(),
                  "error with configuration: the host \"primary,replica\" is not a single server name or address");
    }
}

}  // namespace
}  // namespace morvex::db::pg_common

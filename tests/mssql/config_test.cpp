// The client configuration built from a saved connection, and the freetds.conf section that
// carries its address and TLS settings to db-lib.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mssql/client_config.hpp"

namespace morvex::db::mssql {
namespace {

// Leaves ssl and trust_server_cert as ConnectionConfig sets them, so tests that depend on either
// assign both. The password holds ";" and "#", characters that are refused in a host, to show that
// it is copied unchanged.
records::ConnectionConfig saved(std::string host, std::uint16_t port, std::string database) {
    records::ConnectionConfig config;
    config.db_type = records::DbType::MsSql;
    config.host = std::move(host);
    config.port = port;
    config.database = std::move(database);
    config.user = "sa";
    config.password = "Secret;#1";
    return config;
}

TEST(MssqlClientConfig, TakesTheSavedSettingsAsTheyAre) {
    struct Case {
        std::string database;
        std::string login_database;
    };
    // A database of nothing but whitespace counts as absent and becomes master. The trimming
    // serves that decision only: " sales " keeps its spaces.
    for (const auto &[database, login_database] : {Case{"", "master"}, Case{"   ", "master"}, Case{"\t\n", "master"},
                                                   Case{" sales ", " sales "}, Case{"Sales", "Sales"}}) {
        SCOPED_TRACE("database '" + database + "'");
        auto client = mssql_client_config(saved(" db.example ", 0, database));
        EXPECT_EQ(client.login_database, login_database);
        // Neither the spaces in the host nor port 0 is corrected or refused at this step. A host
        // that cannot be written is turned down later, by freetds_conf_section.
        EXPECT_EQ(client.host, " db.example ");
        EXPECT_EQ(client.port, 0);
        EXPECT_EQ(client.user, "sa");
        EXPECT_EQ(client.password, "Secret;#1");
        EXPECT_EQ(client.handshake_bound, std::chrono::seconds(15));
    }
}

TEST(MssqlClientConfig, EncryptionAndCertificateCheckFollowSslAndTrust) {
    struct Case {
        bool ssl;
        bool trust_server_cert;
        bool encrypt;
        bool validate_certificate;
    };
    // The four cases cover the whole truth table. The certificate is validated only with ssl on
    // and trust off; without ssl, the trust flag changes nothing.
    for (auto [ssl, trust, encrypt, validate] : {Case{false, false, false, false}, Case{false, true, false, false},
                                                 Case{true, true, true, false}, Case{true, false, true, true}}) {
        auto config = saved("db", 1433, "");
        config.ssl = ssl;
        config.trust_server_cert = trust;
        auto client = mssql_client_config(config);
        EXPECT_EQ(client.encrypt, encrypt) << ssl << trust;
        EXPECT_EQ(client.validate_certificate, validate) << ssl << trust;
    }
}

TEST(MssqlClientConfig, OnlyAHostOfADotStandsForLocalhost) {
    struct Case {
        std::string host;
        std::string connects_to;
    };
    // The whole host must equal "." to be replaced, so ".." stays as it is. An empty host is not
    // turned into localhost either, and a backslash with the name after it is kept.
    for (const auto &[host, connects_to] :
         {Case{".", "localhost"}, Case{"..", ".."}, Case{"", ""}, Case{"srv\\SQLEXPRESS", "srv\\SQLEXPRESS"}}) {
        EXPECT_EQ(connect_host(mssql_client_config(saved(host, 1433, ""))), connects_to) << host;
    }
}

TEST(FreetdsConfSection, WritesTheSettingsDbLibTakesOnlyFromAFile) {
    struct Case {
        bool ssl;
        bool trust_server_cert;
        std::string lines;
    };
    // These lines close the section in every case, and the test compares the complete text, so
    // their order, tabs and final line break all count.
    const std::string common = "\ttds version = 7.4\n\tclient charset = UTF-8\n\ttext size = 0\n"
                               "\tconnect timeout = 15\n";
    // With ssl off the section still says "request", not that encryption is off. The "ca file"
    // line appears only when the certificate is to be validated, which is the last case.
    for (const auto &[ssl, trust, lines] :
         {Case{false, false, "\tencryption = request\n" + common},
          Case{false, true, "\tencryption = request\n" + common}, Case{true, true, "\tencryption = require\n" + common},
          Case{true, false, "\tencryption = require\n\tca file = system\n" + common}}) {
        // The dot must come out as localhost in the section, so the replacement reaches the file
        // as well. Port 14330 differs from the 1433 used elsewhere, which would expose a fixed
        // port.
        auto config = saved(".", 14330, "");
        config.ssl = ssl;
        config.trust_server_cert = trust;
        auto section = freetds_conf_section(mssql_client_config(config), "morvex7");
        // The assertion ends the test on a failure, before the section is dereferenced below, and
        // prints the reason the result carries.
        ASSERT_TRUE(section) << section.message();
        EXPECT_EQ(*section, "[morvex7]\n\thost = localhost\n\tport = 14330\n" + lines) << ssl << trust;
    }
}

TEST(FreetdsConfSection, KeepsSecretsOutAndTheHandshakeBoundIn) {
    auto client = mssql_client_config(saved("db", 1433, "sales"));
    // Changed after the client is built, so finding 2 instead of 15 proves that the section takes
    // the bound from the client it is given.
    client.handshake_bound = std::chrono::seconds(2);
    auto section = freetds_conf_section(client, "s");
    ASSERT_TRUE(section);
    EXPECT_NE(section->find("\tconnect timeout = 2\n"), std::string::npos);
    // The " = " in front ties each search to the start of a setting's value, so the same letters
    // within a setting name cannot fail the test. "Secret" is enough to catch the password, which
    // begins with it.
    for (const char *secret : {"Secret", "sa", "sales"}) {
        EXPECT_EQ(section->find(std::string(" = ") + secret), std::string::npos) << secret;
    }
}

TEST(FreetdsConfSection, RefusesAHostTheFileCannotCarry) {
    // A line break would start a setting of the host's choosing; ";" and "#" would cut the value;
    // db-lib reads 256 bytes of a line and would take the rest as a line of its own.
    const std::vector<std::string> hosts{
        "db\n\tdump file = /tmp/x", "db;x", "db#x", "two words", "", std::string(250, 'a'), std::string("d\0b", 3)};
    // With "\thost = " taking 8 bytes, 250 letters and the line break make 259, over the 256
    // limit. The last host is built with an explicit length of 3, because a plain C string would
    // end at the zero byte and leave a valid "d".
    for (const auto &host : hosts) {
        auto section = freetds_conf_section(mssql_client_config(saved(host, 1433, "")), "s");
        ASSERT_FALSE(section) << host;
        EXPECT_EQ(section.message(), "TCP connect failed: could not resolve to any address");
    }
    // The same sum gives 209 bytes here, which fits in one read.
    EXPECT_TRUE(freetds_conf_section(mssql_client_config(saved(std::string(200, 'a'), 1433, "")), "s"));
    // The colons and "%" of an IPv6 address with a zone must stay allowed when the set of refused
    // characters is changed.
    EXPECT_TRUE(freetds_conf_section(mssql_client_config(saved("fe80::1%eth0", 1433, "")), "s"));
}

}  // namespace
}  // namespace morvex::db::mssql

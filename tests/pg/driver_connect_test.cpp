// Connecting both drivers to the real test server: the three TLS modes (prefer and require never
// check the certificate, verify-full checks it against the root certificates it is given), the
// failure texts of a refused login, a missing database and a closed port without the password,
// and database names that look like connection options, taken as names.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "db/cockroachdb/driver.hpp"
#include "db/driver_factory.hpp"
#include "db/postgres/driver.hpp"
#include "pg/pg_test_support.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::PgTest;
using testing::RootCertificateOverride;

// Drivers are opened through the factory, so `db_type` in the configuration decides which one a
// case gets. Whether TLS is in use is asked of the server, not of the driver.
class DriverConnectTest : public PgTest {
protected:
    Result<SharedDriver> open(const records::ConnectionConfig &config) { return run(default_driver_factory()(config)); }

    // "true" when the driver's sessions run over TLS.
    std::string session_tls(const SharedDriver &driver) {
        // Casting to a reference throws std::bad_cast when the driver lacks the common frame, so a
        // wrong type fails the test here. The frame is needed for its main pool.
        const auto &frame = dynamic_cast<const PgDriver &>(*driver);
        // pg_stat_ssl has one row per backend. The filter on pg_backend_pid() picks the session
        // that runs this very query, so the answer holds for whichever pooled connection serves
        // it.
        auto rows = run(
            query_on(frame.main_pool(), "SELECT ssl::text AS tls FROM pg_stat_ssl WHERE pid = pg_backend_pid()"));
        // An error is returned in place of "true" or "false", so the caller's comparison prints
        // the cause.
        if (!rows) return rows.message();
        auto tls = rows->get<std::string>(0, "tls");
        return tls ? *tls : tls.message();
    }
};

// A loopback port nothing listens on: bound once, then let go.
std::uint16_t closed_port() {
    // Port 0 lets the system pick a free port. The number must be read while the acceptor is still
    // bound; its destructor closes the socket on return.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

TEST_F(DriverConnectTest, EachTlsModeChecksTheCertificateOnlyWhereItShould) {
    using records::DbType;
    // The two flags choose the mode: `ssl` false is prefer for PostgreSQL and plain for
    // CockroachDB, both true is require, and `ssl` without `trust_server_cert` is verify-full.
    struct Case {
        const char *label;
        DbType kind;
        bool ssl;
        bool trust_server_cert;
        std::string host;
        std::optional<std::string> root_certificates;  // none: the system bundle
        std::string tls_or_error;
    };
    const std::string certificate_refused =
        "error occurred while attempting to establish a TLS connection: SSL error: certificate verify failed";
    // Connecting is not proof enough for prefer, which may fall back to a plain session, hence the
    // expected "true". In libpq a root certificate file can turn require into a check of the CA,
    // so the require cases are given a wrong CA on purpose.
    const Case cases[] = {
        {"prefer ignores a wrong CA", DbType::Postgres, false, false, "127.0.0.1", server_.other_ca_file, "true"},
        {"require ignores a wrong CA", DbType::Postgres, true, true, "127.0.0.1", server_.other_ca_file, "true"},
        {"require of CockroachDB too", DbType::CockroachDb, true, true, "127.0.0.1", server_.other_ca_file, "true"},
        {"CockroachDB without TLS stays plain", DbType::CockroachDb, false, false, "127.0.0.1", std::nullopt, "false"},
        {"verify-full with the test CA, by address", DbType::Postgres, true, false, "127.0.0.1", server_.ca_file,
         "true"},
        {"verify-full with the test CA, by name", DbType::Postgres, true, false, "localhost", server_.ca_file, "true"},
        {"verify-full with a wrong CA", DbType::Postgres, true, false, "127.0.0.1", server_.other_ca_file,
         certificate_refused},
        // The same server by an address its certificate does not name.
        {"verify-full checks the name", DbType::Postgres, true, false, "::ffff:127.0.0.1", server_.ca_file,
         "error occurred while attempting to establish a TLS connection: server certificate for \"127.0.0.1\" (and 1 "
         "other name) does not match host name \"::ffff:127.0.0.1\""},
        {"require does not", DbType::Postgres, true, true, "[::ffff:127.0.0.1]", server_.ca_file, "true"},
        {"verify-full with the system bundle", DbType::CockroachDb, true, false, "127.0.0.1", std::nullopt,
         certificate_refused},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Declared outside the `if` so that the override lasts through the connect and the query
        // of this case. Without a file the variable is removed, or a value inherited from the
        // environment would stand in for the system bundle.
        std::optional<RootCertificateOverride> root;
        if (c.root_certificates) root.emplace(*c.root_certificates);
        else ::unsetenv("MORVEX_PG_ROOT_CERT");
        auto config = this->config(c.ssl, c.trust_server_cert);
        config.db_type = c.kind;
        config.host = c.host;
        auto driver = open(config);
        // One comparison serves both outcomes: a case that expects "true" shows the connect error
        // if it fails, and a case that expects a refusal shows the TLS state if it connects.
        EXPECT_EQ(driver ? session_tls(*driver) : driver.message(), c.tls_or_error);
    }
}

TEST_F(DriverConnectTest, FailuresNameTheirCauseWithoutThePassword) {
    // An unset password or database keeps the fixture's value, so a case changes just what it is
    // about.
    struct Case {
        const char *label;
        std::optional<std::string> password;
        std::optional<std::string> database;
        bool closed_port;
        std::string message;
    };
    // Masking replaces the password wherever it occurs: with the password "morvex_test" the user
    // name in the server's message becomes "****". For the two odd database names, the server
    // quoting the whole text back shows that it arrived as a name and was not split into options.
    const Case cases[] = {
        {"wrong password", "not-the-password", std::nullopt, false,
         "error returned from database: password authentication failed for user \"morvex_test\""},
        {"a password that is also the user name", "morvex_test", std::nullopt, false,
         "error returned from database: password authentication failed for user \"****\""},
        {"missing database", std::nullopt, "no_such_database", false,
         "error returned from database: database \"no_such_database\" does not exist"},
        {"connection options as a database name", std::nullopt, "x host=evil sslmode=disable", false,
         "error returned from database: database \"x host=evil sslmode=disable\" does not exist"},
        {"a connection URI as a database name", std::nullopt, "postgresql://evil.invalid/postgres", false,
         "error returned from database: database \"postgresql://evil.invalid/postgres\" does not exist"},
        {"nothing listening", std::nullopt, std::nullopt, true,
         "error communicating with database: Connection refused"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto config = this->config();
        if (c.password) config.password = *c.password;
        if (c.database) config.database = *c.database;
        if (c.closed_port) config.port = closed_port();
        auto driver = open(config);
        ASSERT_FALSE(driver.ok());
        EXPECT_EQ(driver.message(), c.message);
        // An empty password would be found at position 0 and fail this check, so the configured
        // password must not be empty.
        EXPECT_EQ(driver.message().find(config.password), std::string::npos);
    }
}

TEST_F(DriverConnectTest, TheProbeRunsOnTheMainPool) {
    auto driver = open(config());
    ASSERT_TRUE(driver.ok()) << driver.message();
    auto probed = run((*driver)->test_connection());
    ASSERT_TRUE(probed.ok()) << probed.message();
    EXPECT_TRUE(*probed);
    // The second probe has to follow close() on the same driver, as it shows that the main pool
    // still serves queries afterwards.
    EXPECT_TRUE(run((*driver)->close()).ok());
    EXPECT_TRUE(run((*driver)->test_connection()).ok()) << "close keeps the pools open";
}

}  // namespace
}  // namespace morvex::db::pg_common

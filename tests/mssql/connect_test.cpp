// Opening SQL Server connections against loopback endpoints: a port that refuses, port 0, a name
// that resolves to nothing, a listener that never answers (the handshake bound, shortened and at its
// real 15 seconds), and the scripted peer for what the login and the first batches carry.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>

#include "db/mssql/connect.hpp"
#include "mssql/tds_peer.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loopback TCP socket bound to a free port; listening (the kernel completes connections into its
// backlog, and nothing ever answers them) or not (connections to it are refused).
class LoopbackPort {
public:
    explicit LoopbackPort(bool listening) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(socket_, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            (listening && ::listen(socket_, 8) != 0) ||
            ::getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
            throw std::runtime_error("no loopback port");
        }
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackPort() { ::close(socket_); }
    LoopbackPort(const LoopbackPort &) = delete;
    LoopbackPort &operator=(const LoopbackPort &) = delete;

    std::uint16_t port() const { return port_; }

private:
    int socket_;
    std::uint16_t port_ = 0;
};

class ConnectTest : public ::testing::Test {
public:
    static ClientConfig config(std::string host, std::uint16_t port, std::string database = "") {
        records::ConnectionConfig saved;
        saved.db_type = records::DbType::MsSql;
        saved.host = std::move(host);
        saved.port = port;
        saved.user = "morvex_test";
        saved.password = "not-the-password-73";
        saved.database = std::move(database);
        return mssql_client_config(saved);
    }

    Result<OpenedClient> open(const ClientConfig &config) {
        return runtime::block_on(runtime_, connect_client(config));
    }

private:
    runtime::Runtime runtime_;
};

TEST_F(ConnectTest, AnUnreachableEndpointFailsTheTcpConnect) {
    LoopbackPort refusing(false);
    struct Case {
        std::string host;
        std::uint16_t port;
        std::string message;
    };
    for (const auto &[host, port, message] :
         {Case{"127.0.0.1", refusing.port(), "TCP connect failed: Connection refused"},
          Case{"127.0.0.1", 0, "TCP connect failed: port 0 is not a port a server can listen on"},
          Case{"no-such-host.invalid", 1433, "TCP connect failed: could not resolve to any address"},
          Case{"", 1433, "TCP connect failed: could not resolve to any address"}}) {
        SCOPED_TRACE(host + ":" + std::to_string(port));
        auto opened = open(config(host, port));
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.message(), message);
        EXPECT_EQ(opened.message().find("not-the-password-73"), std::string::npos);
    }
}

std::string expiry_text(int seconds) {
    return "SQL Server login failed: the connection handshake (prelogin, TLS negotiation and login) did not "
           "complete within " +
           std::to_string(seconds) +
           "s; the server accepted the TCP connection but did not finish the handshake in time (it may have "
           "stalled, or be responding too slowly for the configured bound)";
}

// Opens against a listener that never answers; the failure must come at the bound, not before it.
void expect_expiry_at(ConnectTest &test, std::optional<std::chrono::seconds> bound, int seconds) {
    LoopbackPort silent(true);
    auto config = ConnectTest::config("127.0.0.1", silent.port());
    if (bound) config.handshake_bound = *bound;
    const auto started = Clock::now();
    auto opened = test.open(config);
    const auto waited = Clock::now() - started;
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.message().starts_with(expiry_text(seconds))) << opened.message();
    EXPECT_GE(waited, std::chrono::seconds(seconds) - 100ms);
    EXPECT_LT(waited, std::chrono::seconds(seconds) + 1500ms);
}

TEST_F(ConnectTest, AListenerThatNeverAnswersFailsAtTheHandshakeBound) { expect_expiry_at(*this, 2s, 2); }

TEST_F(ConnectTest, TheRealHandshakeBoundIsFifteenSeconds) { expect_expiry_at(*this, std::nullopt, 15); }

TEST_F(ConnectTest, TheLoginCarriesTheDatabaseAndTheSessionSettingsComeFirst) {
    morvex::testing::tds::TdsPeer peer;
    struct Case {
        std::string host;
        std::string database;
        std::string logged_in_to;
    };
    // "." is localhost, which may resolve to ::1 first; the peer listens on 127.0.0.1 only.
    for (const auto &[host, database, logged_in_to] :
         {Case{"127.0.0.1", "", "master"}, Case{"127.0.0.1", "  ", "master"}, Case{".", " sales ", " sales "}}) {
        SCOPED_TRACE(host + " '" + database + "'");
        auto opened = open(config(host, peer.port(), database));
        ASSERT_TRUE(opened) << opened.message();
        EXPECT_FALSE(opened->session);  // the unscripted probe answers no row
        const auto session = peer.sessions().back();
        ASSERT_TRUE(session.login);
        EXPECT_EQ(session.login->database, logged_in_to);
        EXPECT_EQ(session.login->app_name, "Morvex");
        EXPECT_EQ(session.login->user, "morvex_test");
        // db-lib itself sends nothing after the login: the text size is one of the session settings.
        const std::vector<std::string> batches{std::string(session_settings), std::string(session_probe)};
        EXPECT_EQ(session.batches, batches);
    }
}

TEST(KillSessionBatch, GuardsTheKillWithTheSessionsLoginTime) {
    EXPECT_EQ(kill_session_batch(SessionIdentity{57, "2026-12-19T05:01:02.123"}),
              "IF EXISTS (SELECT 1 FROM sys.dm_exec_sessions WHERE session_id = 57 AND CONVERT(varchar(33), "
              "login_time, 126) = '2026-12-19T05:01:02.123') EXEC('KILL 57')");
    EXPECT_EQ(kill_session_batch(SessionIdentity{-3, "it's"}),
              "IF EXISTS (SELECT 1 FROM sys.dm_exec_sessions WHERE session_id = -3 AND CONVERT(varchar(33), "
              "login_time, 126) = 'it''s') EXEC('KILL -3')");
}

}  // namespace
}  // namespace morvex::db::mssql

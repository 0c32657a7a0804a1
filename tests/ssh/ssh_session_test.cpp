// The session wrapper against the real OpenSSH test server: non-blocking calls made from outside
// the session's strand run there and finish once the server has answered.
#include "db/ssh_tunnel/ssh_session.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/block_on.hpp"
#include "support/test_servers.hpp"

namespace morvex::db {
namespace {

namespace asio = boost::asio;

// Connects a TCP socket on loopback, hands it to a session and runs the SSH handshake, then tries
// a password login through the session's call wrapper. The steps must keep that order, since
// authentication needs a connected session.
class SshSessionTest : public ::testing::Test {
protected:
    void SetUp() override { MORVEX_REQUIRE_SSH_SERVER(); }

    asio::awaitable<Result<std::shared_ptr<SshSession>>> connected_session(std::uint16_t port) {
        asio::ip::tcp::socket socket(co_await asio::this_coro::executor);
        // A refused TCP connection throws here; only later failures come back as a Result.
        co_await socket.async_connect({asio::ip::make_address("127.0.0.1"), port}, asio::use_awaitable);
        auto session = SshSession::create(std::move(socket), testing::ssh_server()->user);
        if (!session) co_return session;
        const int connected = co_await (*session)->connect();
        if (connected != SSH_OK) co_return make_error((*session)->error_text());
        co_return session;
    }

    runtime::Runtime runtime_{{.worker_threads = 4, .blocking_threads = 4}};
};

TEST_F(SshSessionTest, ConnectsAndAuthenticatesWithAPasswordThroughNonBlockingCalls) {
    const auto server = *testing::ssh_server();
    if (server.password.empty()) GTEST_SKIP() << "the test server has no password login";
    // The closure and its captures live until this full expression ends, so they outlast the
    // coroutine that block_on waits for.
    const int answer = runtime::block_on(runtime_, [&]() -> asio::awaitable<int> {
        auto session = co_await connected_session(server.port);
        EXPECT_TRUE(session) << session.message();
        // ASSERT macros use a plain return, which a coroutine forbids, so this value makes the
        // final check fail instead.
        if (!session) co_return SSH_AUTH_ERROR;
        co_return co_await (*session)->call(
            [raw = (*session)->handle(), &server] {
                // In non-blocking mode libssh answers SSH_AUTH_AGAIN until the reply is in; a null
                // user name means the one set on the session.
                return ssh_userauth_password(raw, nullptr, server.password.c_str());
            },
            SSH_AUTH_AGAIN);
    }());
    EXPECT_EQ(answer, SSH_AUTH_SUCCESS);
}

}  // namespace
}  // namespace morvex::db

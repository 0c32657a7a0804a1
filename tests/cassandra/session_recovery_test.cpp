// The session after things went wrong, against the scripted peer: a keyspace that is gone by the
// time a lost connection is opened again, and a console query cancelled through the driver while
// its answer is still on the way.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "cassandra/cql_peer.hpp"
#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/driver.hpp"
#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/race_with_token.hpp"
#include "runtime/runtime.hpp"
#include "support/loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>

namespace morvex::db::cassandra {
namespace {

namespace asio = boost::asio;
namespace peer = testing::cql;
using namespace std::chrono_literals;
using peer::CqlPeer;
using peer::Reply;

constexpr std::int32_t invalid_request = 0x2200;

// A loopback relay to `upstream` whose first connection can be frozen: from then on it carries no
// byte either way and stays open, as a connection does whose far end vanished without a word (a
// dropped NAT entry, a peer that lost power). Later connections are relayed as usual.
class FreezingRelay {
public:
    explicit FreezingRelay(std::uint16_t upstream)
        : upstream_(upstream), listener_([this](int client) { return relay(client); }) {}

    ~FreezingRelay() { stopping_ = true; }

    std::string contact_point() const { return "127.0.0.1:" + std::to_string(listener_.port()); }
    void freeze_first() { frozen_ = true; }

private:
    std::function<void()> relay(int client) {
        const bool first = accepted_++ == 0;
        return [this, client, first] {
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(upstream_);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                ::close(server);
                return;
            }
            pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
            char buffer[65536];
            for (bool open = true; open && !stopping_;) {
                if (::poll(ends, 2, 50) < 0) break;
                if (first && frozen_) {
                    // Read nothing, answer nothing; wake only to notice the relay stopping.
                    ::usleep(50'000);
                    continue;
                }
                for (int from = 0; from < 2 && open; ++from) {
                    if ((ends[from].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                    const auto got = ::recv(ends[from].fd, buffer, sizeof buffer, 0);
                    if (got <= 0 ||
                        ::send(ends[1 - from].fd, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got)
                        open = false;
                }
            }
            ::close(server);
        };
    }

    const std::uint16_t upstream_;
    std::atomic<bool> frozen_{false};
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    testing::LoopbackListener listener_;  // last: its threads use the members above
};

class CassandraSessionRecovery : public ::testing::Test {
protected:
    std::shared_ptr<CassandraDriver> connected(const CqlPeer &node) {
        cql::SessionOptions options;
        options.contact_point = node.contact_point();
        options.connect_timeout = 10s;
        options.request_timeout = 10s;
        auto driver = runtime::block_on(runtime_, CassandraDriver::connect_with(std::move(options)));
        EXPECT_TRUE(driver) << driver.message();
        return driver ? std::move(driver).value() : nullptr;
    }

    Result<records::QueryResult> console(CassandraDriver &driver, const std::string &text) {
        return runtime::block_on(runtime_, driver.execute_query("", text));
    }

    runtime::Runtime runtime_;
};

// USE gone_ks; DROP KEYSPACE gone_ks; then the connection drops: the session must still serve the
// driver's other work instead of failing every request on the dead keyspace.
TEST_F(CassandraSessionRecovery, AKeyspaceDroppedAfterUseDoesNotLockTheSessionOut) {
    CqlPeer node;
    node.script("USE gone_ks", Reply::result(peer::set_keyspace_result("gone_ks")));
    node.script("USE \"gone_ks\"", Reply::error(invalid_request, "Keyspace 'gone_ks' does not exist"));
    node.script("SELECT lost", Reply::result(peer::void_result()).closing());
    auto driver = connected(node);
    ASSERT_TRUE(driver);
    ASSERT_TRUE(console(*driver, "USE gone_ks"));
    ASSERT_FALSE(console(*driver, "SELECT lost"));
    // At most the first request after the loss may fail; the ones after it must be served.
    (void)console(*driver, "SELECT now() FROM system.local");
    const auto later = console(*driver, "SELECT now() FROM system.local");
    EXPECT_TRUE(later) << later.message();
    const auto probed = runtime::block_on(runtime_, driver->test_connection());
    EXPECT_TRUE(probed) << probed.message();
}

TEST_F(CassandraSessionRecovery, ACancelledConsoleQuerySaysSoAndTheLateAnswerIsConsumed) {
    CqlPeer node;
    node.script("SELECT slow", Reply::result(peer::void_result()).held());
    auto driver = connected(node);
    ASSERT_TRUE(driver);
    runtime::CancellationToken token;
    // The call borrows its texts until it ends.
    const std::string database, text = "SELECT slow";
    auto cancelled = asio::co_spawn(
        runtime_.executor(), runtime::detail::as_optional(driver->execute_query_cancellable(database, text, token)),
        asio::use_future);
    ASSERT_TRUE(node.wait_for([](const auto &connections) {
        return !connections.empty() && !connections[0].queries.empty() &&
               connections[0].queries.back().text == "SELECT slow";
    }));
    token.cancel();
    const auto answer = cancelled.get();
    ASSERT_TRUE(answer);
    ASSERT_FALSE(*answer);
    EXPECT_EQ(answer->message(), "Query cancelled");
    EXPECT_TRUE(console(*driver, "SELECT quick"));
    node.release_held();
    EXPECT_TRUE(console(*driver, "SELECT quick"));
    EXPECT_EQ(node.connections().size(), 1u);
}

}  // namespace
}  // namespace morvex::db::cassandra

namespace morvex::db::cassandra {
namespace {

// The connection goes dead without being closed: requests on it time out, and the session must in
// time open a new one rather than time out on the dead one for ever.
TEST_F(CassandraSessionRecovery, AConnectionThatWentSilentIsReplaced) {
    CqlPeer node;
    const auto port = static_cast<std::uint16_t>(
        std::stoi(node.contact_point().substr(node.contact_point().rfind(':') + 1)));
    FreezingRelay relay(port);
    cql::SessionOptions options;
    options.contact_point = relay.contact_point();
    options.connect_timeout = 2s;
    options.request_timeout = 300ms;
    auto opened = runtime::block_on(runtime_, CassandraDriver::connect_with(std::move(options)));
    ASSERT_TRUE(opened) << opened.message();
    auto driver = std::move(opened).value();
    ASSERT_TRUE(console(*driver, "SELECT before"));
    relay.freeze_first();
    const auto lost = console(*driver, "SELECT lost");
    EXPECT_EQ(lost.message(), fmt::format("The Cassandra server at {} did not answer within 300 milliseconds (request "
                                          "time-out)",
                                          relay.contact_point()));
    // The first time-out is enough: the next request goes to a new connection.
    const auto after = console(*driver, "SELECT after");
    EXPECT_TRUE(after) << after.message();
}

}  // namespace
}  // namespace morvex::db::cassandra

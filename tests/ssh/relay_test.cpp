// Relays through a real tunnel to the OpenSSH test server: large concurrent exchanges come back
// intact with half-close, refused channels close the local connection at once with their record,
// and releasing the tunnel neither cuts a running relay nor accepts new connections.
#include <array>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tunnel_fixture.hpp"

namespace morvex::db::testing {
namespace {

using RelayTest = TunnelFixture;

TEST_F(RelayTest, FourConcurrentExchangesOf16MiBComeBackIntactAfterHalfClose) {
    auto tunnel = open(config(echo_.port()));
    ASSERT_TRUE(tunnel) << tunnel.message();
    constexpr std::size_t size = 16 << 20;
    std::vector<std::string> errors(4);
    std::array<bool, 4> intact{};  // one object per client: vector<bool> packs them into one shared word
    std::vector<std::thread> clients;
    for (std::uint32_t client = 0; client < 4; ++client) {
        clients.emplace_back([&, client] {
            const auto sent = pattern(client + 1, size);
            std::vector<char> received;
            errors[client] = exchange(tunnel->local_port(), sent, received);
            intact[client] = received == sent;
        });
    }
    for (auto &client : clients) client.join();
    for (std::uint32_t client = 0; client < 4; ++client) {
        EXPECT_EQ(errors[client], "") << "client " << client;
        EXPECT_TRUE(intact[client]) << "client " << client;
    }
    EXPECT_EQ(logged(util::log::Level::Debug), std::vector<std::string>{}) << "ends of stream are not failures";
}

// Reads each connection to its end, then answers the number of bytes it read and closes.
class CountingServer {
public:
    explicit CountingServer(asio::any_io_executor executor)
        : acceptor_(std::make_shared<tcp::acceptor>(executor, tcp::endpoint{asio::ip::address_v4::loopback(), 0})) {
        asio::co_spawn(executor, serve(acceptor_), asio::detached);
    }
    ~CountingServer() {
        asio::post(acceptor_->get_executor(), [acceptor = acceptor_] {
            boost::system::error_code ignored;
            acceptor->close(ignored);
        });
    }
    std::uint16_t port() const { return acceptor_->local_endpoint().port(); }

private:
    static asio::awaitable<void> serve(std::shared_ptr<tcp::acceptor> acceptor) {
        boost::system::error_code error;
        auto connection = co_await acceptor->async_accept(asio::redirect_error(asio::use_awaitable, error));
        if (error) co_return;
        std::vector<char> buffer(65536);
        std::size_t counted = 0;
        for (;;) {
            counted += co_await connection.async_read_some(asio::buffer(buffer),
                                                           asio::redirect_error(asio::use_awaitable, error));
            if (error) break;
        }
        co_await asio::async_write(connection, asio::buffer(std::to_string(counted)),
                                   asio::redirect_error(asio::use_awaitable, error));
    }

    std::shared_ptr<tcp::acceptor> acceptor_;
};

// Only the upload direction moves, so nothing but the socket draining wakes the relay while the
// channel's window is full.
TEST_F(RelayTest, ALongUploadWithNothingComingBackArrivesWhole) {
    CountingServer counter(runtime_.executor());
    auto tunnel = open(config(counter.port()));
    ASSERT_TRUE(tunnel) << tunnel.message();
    constexpr std::size_t size = 64 << 20;
    std::vector<char> answer;
    EXPECT_EQ(exchange(tunnel->local_port(), std::vector<char>(size, 'u'), answer), "");
    EXPECT_EQ(std::string(answer.begin(), answer.end()), std::to_string(size));
}

TEST_F(RelayTest, ARefusedChannelClosesTheLocalConnectionAtOnceWithAWarning) {
    // A port nothing listens on: the server cannot reach it.
    const auto unreachable = [] {
        asio::io_context io;
        tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
        return probe.local_endpoint().port();
    }();
    struct Case {
        const char *label;
        std::uint16_t ssh_port;
        std::uint16_t target_port;
    };
    const Case cases[] = {
        {"forwarding refused by PermitOpen", server_.restricted_port, echo_.port()},
        {"target the server cannot reach", server_.port, unreachable},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        log_ = std::make_shared<util::log::CapturingSink>();
        util::log::set_sink(log_);
        auto tunnel = open(config(c.target_port, c.ssh_port));
        ASSERT_TRUE(tunnel) << tunnel.message();
        // Closed before any byte came back: an end of stream, or a reset when our bytes were unread.
        std::vector<char> received;
        exchange(tunnel->local_port(), pattern(7, 1000), received);
        EXPECT_TRUE(received.empty());
        // The tunnel stays open: a second connection gets the same treatment, not a refusal.
        EXPECT_EQ(exchange(tunnel->local_port(), {}, received), "");
        const auto warnings = logged(util::log::Level::Warn);
        ASSERT_EQ(warnings.size(), 2u);
        for (const auto &warning : warnings) {
            EXPECT_EQ(warning.rfind(fmt::format("Failed to open direct-tcpip channel to 127.0.0.1:{}: ", c.target_port), 0),
                      0u)
                << warning;
        }
    }
}

TEST_F(RelayTest, ReleasingTheTunnelLetsARunningRelayFinishAndRefusesNewConnections) {
    auto tunnel = open(config(echo_.port()));
    ASSERT_TRUE(tunnel) << tunnel.message();
    const auto port = tunnel->local_port();
    asio::io_context io;
    tcp::socket running(io);
    running.connect({asio::ip::address_v4::loopback(), port});
    const std::string before = "before the release;";
    asio::write(running, asio::buffer(before));
    std::string echoed(before.size(), '\0');
    asio::read(running, asio::buffer(echoed));
    EXPECT_EQ(echoed, before);

    { auto released = std::move(*tunnel); }

    tcp::socket late(io);
    boost::system::error_code refused;
    late.connect({asio::ip::address_v4::loopback(), port}, refused);
    EXPECT_EQ(refused, asio::error::connection_refused);

    const std::string after = "after the release";
    asio::write(running, asio::buffer(after));
    running.shutdown(tcp::socket::shutdown_send);
    std::string rest;
    boost::system::error_code end;
    asio::read(running, asio::dynamic_buffer(rest), end);
    EXPECT_EQ(end, asio::error::eof);
    EXPECT_EQ(rest, after);
}

}  // namespace
}  // namespace morvex::db::testing

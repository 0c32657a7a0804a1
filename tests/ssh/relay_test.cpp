// Relays through a real tunnel to the OpenSSH test server: large concurrent exchanges come back
// intact with half-close, also to a client that reads in fits, refused channels close the local
// connection at once with their record, a client that resets its connection while the upload waits
// for the channel's window ends its relay at once, releasing the tunnel neither cuts a running relay
// nor accepts new connections, and at the descriptor limit the listener waits without spinning
// while the running relays go on.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "tunnel_fixture.hpp"

namespace morvex::db::testing {
namespace {

using namespace std::chrono_literals;
using RelayTest = TunnelFixture;

// The inode of the TCP socket on 127.0.0.1:local_port connected to 127.0.0.1:remote_port.
std::optional<std::string> socket_inode(std::uint16_t local_port, std::uint16_t remote_port) {
    const auto address = [](std::uint16_t port) { return fmt::format("0100007F:{:04X}", port); };
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        if (local == address(local_port) && remote == address(remote_port)) return inode;
    }
    return std::nullopt;
}

// Whether one of this process's descriptors still refers to the socket.
bool process_holds_socket(const std::string &inode) {
    const std::string target = "socket:[" + inode + "]";
    std::error_code failed;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd", failed)) {
        std::error_code gone;  // closed since the listing
        if (std::filesystem::read_symlink(entry.path(), gone) == target) return true;
    }
    return false;
}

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

// A client that stops reading for a while fills its socket and then the channel's window: the relay
// holds what the server sent until the client takes it again, losing and reordering nothing.
TEST_F(RelayTest, AClientThatReadsInFitsGetsTheWholeDownloadInOrder) {
    auto tunnel = open(config(echo_.port()));
    ASSERT_TRUE(tunnel) << tunnel.message();
    const auto sent = pattern(9, 24 << 20);
    std::vector<char> received;
    EXPECT_EQ(exchange(tunnel->local_port(), sent, received, 100ms, 3 << 20), "");
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    EXPECT_EQ(logged(util::log::Level::Debug), std::vector<std::string>{});
}

// Reads each connection to its end, then answers the number of bytes it read and closes.
class CountingServer {
public:
    explicit CountingServer(const asio::any_io_executor &executor)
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

// A target that never reads shuts the channel's window: the relay holds bytes it cannot hand on and
// stops reading the client. A client that resets then is gone, and so is what it sent.
TEST_F(RelayTest, AClientResetWhileTheUploadWaitsForTheWindowEndsTheRelayAtOnce) {
    SilentServer target;
    auto tunnel = open(config(target.port()));
    ASSERT_TRUE(tunnel) << tunnel.message();
    asio::io_context io;
    tcp::socket client(io);
    client.connect({asio::ip::address_v4::loopback(), tunnel->local_port()});
    client.non_blocking(true);
    const std::vector<char> chunk(65536, 'r');
    std::size_t written = 0;
    for (bool blocked = false; !blocked;) {
        boost::system::error_code error;
        written += client.write_some(asio::buffer(chunk), error);
        if (error == asio::error::would_block) {
            pollfd writable{client.native_handle(), POLLOUT, 0};
            blocked = ::poll(&writable, 1, 1000) == 0;
        } else {
            ASSERT_FALSE(error) << error.message();
        }
        ASSERT_LT(written, std::size_t{1} << 30) << "the target reads nothing";
    }
    const auto relay_socket = socket_inode(tunnel->local_port(), client.local_endpoint().port());
    ASSERT_TRUE(relay_socket);
    ASSERT_TRUE(process_holds_socket(*relay_socket));

    client.set_option(tcp::socket::linger(true, 0));
    client.close();
    EXPECT_LT(share_of_one_core_over(3s), 0.1) << "no busy loop after the reset";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (process_holds_socket(*relay_socket) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_FALSE(process_holds_socket(*relay_socket)) << "the relay's connection is closed";
    EXPECT_EQ(logged(util::log::Level::Debug),
              std::vector<std::string>{
                  fmt::format("SSH tunnel relay closed for 127.0.0.1:{}: Connection reset by peer", target.port())});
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
            EXPECT_EQ(
                warning.rfind(fmt::format("Failed to open direct-tcpip channel to 127.0.0.1:{}: ", c.target_port), 0),
                0u)
                << warning;
        }
    }
}

// Writes `text` to the connection and reads as many bytes back.
std::string round_trip(tcp::socket &connection, const std::string &text) {
    asio::write(connection, asio::buffer(text));
    std::string echoed(text.size(), '\0');
    asio::read(connection, asio::buffer(echoed));
    return echoed;
}

TEST_F(RelayTest, ReleasingTheTunnelLetsARunningRelayFinishAndRefusesNewConnections) {
    auto tunnel = open(config(echo_.port()));
    ASSERT_TRUE(tunnel) << tunnel.message();
    const auto port = tunnel->local_port();
    asio::io_context io;
    tcp::socket running(io);
    running.connect({asio::ip::address_v4::loopback(), port});
    EXPECT_EQ(round_trip(running, "before the release;"), "before the release;");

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

// Lowers the soft limit of open files to a few above the descriptors open now, and restores it.
class NearDescriptorLimit {
public:
    NearDescriptorLimit() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        int highest = 0;
        for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::stoi(entry.path().filename().string()));
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(highest) + 16;
        ::setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NearDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    NearDescriptorLimit(const NearDescriptorLimit &) = delete;
    NearDescriptorLimit &operator=(const NearDescriptorLimit &) = delete;

private:
    rlimit saved_{};
};

TEST_F(RelayTest, AtTheDescriptorLimitTheListenerWaitsWithoutSpinningAndARunningRelayAnswers) {
    auto tunnel = open(config(echo_.port()));
    ASSERT_TRUE(tunnel) << tunnel.message();
    const auto port = tunnel->local_port();
    asio::io_context io;
    tcp::socket running(io);
    running.connect({asio::ip::address_v4::loopback(), port});
    ASSERT_EQ(round_trip(running, "before the limit;"), "before the limit;");

    std::vector<int> queued;
    {
        NearDescriptorLimit limit;
        // Connections to the tunnel until no descriptor is left: the tunnel can accept none of them.
        for (int connection; (connection = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) >= 0;) {
            queued.push_back(connection);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            (void)::connect(connection, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        }
        ASSERT_EQ(errno, EMFILE);
        ASSERT_FALSE(queued.empty());
        EXPECT_LT(share_of_one_core_over(2s), 0.2) << "the listener is not polled while no descriptor is free";
        EXPECT_EQ(round_trip(running, "at the limit;"), "at the limit;");
        const auto warnings = logged(util::log::Level::Warn);
        EXPECT_EQ(warnings.size(), 1u) << "one warning for the whole pause";
        if (!warnings.empty()) {
            EXPECT_EQ(warnings.front(), "SSH tunnel listener.accept() failed: Too many open files; new connections "
                                        "wait until an accept succeeds");
        }
    }
    // The limit is back before any descriptor is freed: the echo server must never meet it.
    for (const int connection : queued) ::close(connection);
    // Descriptors free again: the listener takes new connections.
    std::vector<char> received;
    EXPECT_EQ(exchange(port, pattern(7, 4096), received), "");
    EXPECT_EQ(received, pattern(7, 4096));
    EXPECT_EQ(round_trip(running, "after the limit"), "after the limit");
}

}  // namespace
}  // namespace morvex::db::testing

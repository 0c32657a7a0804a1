// Opening tunnels against real servers: the blank checks, the connect limit against a server that
// never identifies itself, a closed port, the host-key record across a change of the server's keys
// (with the forget the interface sends), the keepalive ending a session whose server went
// silent, counted from the server's last byte, and a server killed in the middle of a transfer.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <sstream>

#include "../commands/command_fixture.hpp"
#include "agent_support.hpp"
#include "db/ssh_tunnel/host_keys.hpp"
#include "host_key_fixture.hpp"
#include "platform/ssh_agent.hpp"
#include "tunnel_fixture.hpp"

extern char **environ;

namespace morvex::db::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A port that nothing listens on at the moment.
std::uint16_t unused_port() {
    asio::io_context io;
    tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
    return probe.local_endpoint().port();
}

using TunnelTest = TunnelFixture;

TEST_F(TunnelTest, ABlankHostOrUserFailsBeforeAnyConnection) {
    struct Case {
        std::string host;
        std::string user;
        std::string error;
    };
    const Case cases[] = {
        {"", "", "SSH host is empty"},
        {" \t\u3000", " ", "SSH host is empty"},
        {"127.0.0.1", "", "SSH username is empty"},
        {"127.0.0.1", " \u00a0\n", "SSH username is empty"},
    };
    for (const auto &c : cases) {
        auto settings = config(echo_.port());
        settings.ssh_host = c.host;
        settings.ssh_user = c.user;
        auto tunnel = open(settings);
        ASSERT_FALSE(tunnel) << c.host;
        EXPECT_EQ(tunnel.message(), c.error);
    }
    EXPECT_FALSE(fs::exists(home_.path() / ".morvex")) << "no connection was attempted";
}

TEST_F(TunnelTest, TwoOpeningsHaveTwoPortsAndTheFirstRecordsTheServerKeyPrivately) {
    auto first = open(config(echo_.port()));
    auto second = open(config(echo_.port()));
    ASSERT_TRUE(first) << first.message();
    ASSERT_TRUE(second) << second.message();
    EXPECT_NE(first->local_port(), 0);
    EXPECT_NE(second->local_port(), 0);
    EXPECT_NE(first->local_port(), second->local_port());

    const auto file = home_.path() / ".morvex" / "known_hosts";
    EXPECT_EQ(morvex::testing::mode_of(file), 0600u);
    const auto recorded = recorded_host_keys(server_.host, server_.port, file);
    ASSERT_TRUE(recorded) << recorded.message();
    ASSERT_EQ(recorded->size(), 1u) << "the second opening found the key recorded";
    bool one_of_the_servers_keys = false;
    for (const char *name : {"host_ed25519.pub", "host_rsa.pub", "host_ecdsa.pub"}) {
        const auto text = morvex::testing::read_bytes(fs::path(server_.host_key_dir) / name);
        const auto fields = blank_fields(text);
        one_of_the_servers_keys |= fields.size() >= 2 && decode_base64(fields[1]) == recorded->front().blob;
    }
    EXPECT_TRUE(one_of_the_servers_keys);
}

TEST_F(TunnelTest, AClosedPortFailsAtOnceWithTheConnectText) {
    const auto port = unused_port();
    auto tunnel = open(config(echo_.port(), port), {.connect = 600s});
    ASSERT_FALSE(tunnel);
    EXPECT_EQ(tunnel.message(), fmt::format("SSH connect to 127.0.0.1:{} failed", port));
}

TEST_F(TunnelTest, AHostNameWithANulIsNotCutShortAtIt) {
    auto settings = config(echo_.port());
    settings.ssh_host = server_.host + std::string(1, '\0') + "elsewhere";
    auto tunnel = open(settings);
    ASSERT_FALSE(tunnel);
    EXPECT_EQ(tunnel.message(), fmt::format("SSH connect to {}:{} failed", settings.ssh_host, server_.port));
    EXPECT_FALSE(fs::exists(home_.path() / ".morvex" / "known_hosts")) << "no key was recorded for the name";
}

TEST_F(TunnelTest, AServerThatNeverIdentifiesItselfFailsAtTheConnectLimit) {
    SilentServer silent;
    auto tunnel = open(config(echo_.port(), silent.port()), {.connect = 1s});
    ASSERT_FALSE(tunnel);
    EXPECT_EQ(tunnel.message(), fmt::format("SSH connect to 127.0.0.1:{} timed out after 1s (TCP connect + key "
                                            "exchange). Check the SSH host, port and any firewall in between.",
                                            silent.port()));
}

TEST_F(TunnelTest, TheConnectLimitIsTwentySeconds) {
    SilentServer silent;
    const auto started = std::chrono::steady_clock::now();
    auto tunnel = open(config(echo_.port(), silent.port()));
    ASSERT_FALSE(tunnel);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(tunnel.message(), fmt::format("SSH connect to 127.0.0.1:{} timed out after 20s (TCP connect + key "
                                            "exchange). Check the SSH host, port and any firewall in between.",
                                            silent.port()));
}

// The agent method against an agent that lists the key the server accepts and never signs with it.
class StallingAgentTunnelTest : public TunnelFixture {
protected:
    std::string accepted_key_blob() const {
        const auto listed = platform::SshAgentConnection::open(server_.agent_socket,
                                                               std::chrono::steady_clock::now() + 10s)
                                ->request_identities();
        return listed.ok() && listed->size() == 2 ? (*listed)[1].key_blob : std::string{};
    }

    std::string expected_timeout(std::chrono::seconds limit) const {
        return fmt::format("SSH authentication to 127.0.0.1:{} as '{}' timed out after {}s", server_.port, server_.user,
                           limit.count());
    }

    Result<SshTunnel> open_through(const morvex::testing::StallingAgent &agent, SshTunnelLimits limits) {
        ::setenv("SSH_AUTH_SOCK", agent.socket_path().c_str(), 1);
        auto settings = config(echo_.port());
        settings.ssh_auth_method = records::SshAuthMethod::Agent;
        auto tunnel = open(settings, limits);
        ::unsetenv("SSH_AUTH_SOCK");
        return tunnel;
    }
};

TEST_F(StallingAgentTunnelTest, AnAgentThatNeverSignsFailsAtTheAuthenticationLimit) {
    const auto key_blob = accepted_key_blob();
    ASSERT_FALSE(key_blob.empty());
    morvex::testing::StallingAgent agent(key_blob);
    // Long enough for the identity list and the key offer to reach the signing request on a loaded
    // machine under the thread sanitizer, where one second was not always enough.
    auto tunnel = open_through(agent, {.authenticate = 5s});
    ASSERT_FALSE(tunnel);
    EXPECT_EQ(tunnel.message(), expected_timeout(5s));
    EXPECT_EQ(agent.signing_requests(), 1);
}

TEST_F(StallingAgentTunnelTest, TheAuthenticationLimitIsThirtySeconds) {
    const auto key_blob = accepted_key_blob();
    ASSERT_FALSE(key_blob.empty());
    morvex::testing::StallingAgent agent(key_blob);
    const auto started = std::chrono::steady_clock::now();
    auto tunnel = open_through(agent, {});
    ASSERT_FALSE(tunnel);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_EQ(tunnel.message(), expected_timeout(30s));
}

// Forwards one connection to the SSH server until frozen; then nothing passes either way, as when
// the network between the two fails without a word. It can also freeze once the server's next
// answer to the client has passed, and notes what the client does in the silence.
class FreezingProxy {
public:
    using Clock = std::chrono::steady_clock;
    struct Silence {
        Clock::time_point last_answer;  // when the server's last bytes passed
        int requests = 0;               // the client's writes that no longer passed
        Clock::time_point ended;        // when the client closed the connection
    };

    FreezingProxy(const asio::any_io_executor &executor, std::uint16_t target)
        : acceptor_(asio::make_strand(executor), {asio::ip::address_v4::loopback(), 0}),
          silence_(state_->silence.get_future()) {
        asio::co_spawn(acceptor_.get_executor(), serve(target), asio::detached);
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
    void freeze() { state_->frozen = true; }
    void freeze_after_next_answer() { state_->freeze_after_answer = true; }
    // Ready once the client closed the frozen connection.
    std::future<Silence> &silence() { return silence_; }

private:
    // Shared with the forwarding coroutines, which may outlive the proxy; used on its strand.
    struct State {
        std::atomic<bool> frozen = false;
        std::atomic<bool> freeze_after_answer = false;
        bool asked = false;  // the client sent something since freeze_after_next_answer()
        Silence so_far;
        std::promise<Silence> silence;
    };
    using Socket = std::shared_ptr<tcp::socket>;

    asio::awaitable<void> serve(std::uint16_t target) {
        auto client = std::make_shared<tcp::socket>(co_await acceptor_.async_accept(asio::use_awaitable));
        auto server = std::make_shared<tcp::socket>(acceptor_.get_executor());
        co_await server->async_connect({asio::ip::address_v4::loopback(), target}, asio::use_awaitable);
        asio::co_spawn(acceptor_.get_executor(), upstream(state_, client, server), asio::detached);
        asio::co_spawn(acceptor_.get_executor(), downstream(state_, server, client), asio::detached);
    }
    static asio::awaitable<void> upstream(std::shared_ptr<State> state, Socket from, Socket to) {
        std::vector<char> buffer(65536);
        for (;;) {
            boost::system::error_code error;
            const auto read = co_await from->async_read_some(asio::buffer(buffer),
                                                             asio::redirect_error(asio::use_awaitable, error));
            if (state->frozen) {
                if (!error) {
                    ++state->so_far.requests;
                    continue;
                }
                state->so_far.ended = Clock::now();
                state->silence.set_value(state->so_far);
                co_return;
            }
            if (error) co_return;
            co_await asio::async_write(*to, asio::buffer(buffer.data(), read),
                                       asio::redirect_error(asio::use_awaitable, error));
            if (error) co_return;
            state->asked = state->asked || state->freeze_after_answer;
        }
    }
    static asio::awaitable<void> downstream(std::shared_ptr<State> state, Socket from, Socket to) {
        std::vector<char> buffer(65536);
        for (;;) {
            boost::system::error_code error;
            const auto read = co_await from->async_read_some(asio::buffer(buffer),
                                                             asio::redirect_error(asio::use_awaitable, error));
            if (error || state->frozen) co_return;
            co_await asio::async_write(*to, asio::buffer(buffer.data(), read),
                                       asio::redirect_error(asio::use_awaitable, error));
            if (error) co_return;
            if (state->asked) {
                state->so_far.last_answer = Clock::now();
                state->frozen = true;
            }
        }
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
    tcp::acceptor acceptor_;
    std::future<Silence> silence_;
};

TEST_F(TunnelTest, UnansweredKeepalivesEndTheSession) {
    FreezingProxy proxy(runtime_.executor(), server_.port);
    auto settings = config(echo_.port(), proxy.port());
    auto tunnel = open(settings, {.keepalive = {.interval = 1s, .unanswered_limit = 2}});
    ASSERT_TRUE(tunnel) << tunnel.message();
    std::vector<char> received;
    ASSERT_EQ(exchange(tunnel->local_port(), pattern(3, 100), received), "");
    EXPECT_EQ(received, pattern(3, 100));

    proxy.freeze();
    // The channel request goes unanswered until the keepalive count gives the session up; then
    // the connection is closed without a byte.
    exchange(tunnel->local_port(), pattern(4, 100), received);
    EXPECT_TRUE(received.empty());
    const auto warnings = logged(util::log::Level::Warn);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].rfind(fmt::format("Failed to open direct-tcpip channel to 127.0.0.1:{}: ", echo_.port()), 0),
              0u)
        << warnings[0];
}

// The answer to a keepalive arrives just after one was due: the next one still goes out an
// interval after that last byte, not an interval later, and one goes out every interval after.
TEST_F(TunnelTest, KeepalivesCountTheSilenceFromTheLastByteReceived) {
    FreezingProxy proxy(runtime_.executor(), server_.port);
    const SshKeepalive keepalive{.interval = 1s, .unanswered_limit = 4};
    auto tunnel = open(config(echo_.port(), proxy.port()), {.keepalive = keepalive});
    ASSERT_TRUE(tunnel) << tunnel.message();
    // The idle tunnel's next keepalive is answered, and then the server falls silent.
    proxy.freeze_after_next_answer();
    auto &silence = proxy.silence();
    ASSERT_EQ(silence.wait_for(10 * keepalive.interval), std::future_status::ready) << "the session never ended";
    const auto seen = silence.get();
    // One sign of life per interval of silence, the first of them a request after the answer.
    EXPECT_EQ(seen.requests, keepalive.unanswered_limit);
    const auto silent_for = seen.ended - seen.last_answer;
    EXPECT_GE(silent_for, keepalive.unanswered_limit * keepalive.interval);
    // An interval after the last unanswered one; half an interval of slack for a loaded machine.
    EXPECT_LT(silent_for, (keepalive.unanswered_limit + 1) * keepalive.interval + keepalive.interval / 2)
        << std::chrono::duration<double>(silent_for).count() << " s";
}

// An sshd of the test's own on a fixed port, with the one host key it is given; otherwise
// configured like the test server.
class PrivateSshd {
public:
    PrivateSshd(const morvex::testing::SshServer &server, const fs::path &directory, std::uint16_t port,
                const fs::path &host_key) {
        std::ifstream shared(fs::path(server.host_key_dir) / "sshd_config");
        std::ostringstream text;
        for (std::string line; std::getline(shared, line);) {
            if (line.rfind("ListenAddress", 0) == 0 || line.rfind("HostKey", 0) == 0 || line.rfind("PidFile", 0) == 0 ||
                line.rfind("Match", 0) == 0 || line.rfind("  ", 0) == 0) {
                continue;
            }
            text << line << '\n';
        }
        text << "ListenAddress 127.0.0.1:" << port << "\nHostKey " << host_key.string() << "\nPidFile none\n";
        const auto config = directory / ("sshd_config_" + host_key.filename().string());
        morvex::testing::write_bytes(config, text.str());
        const auto log = directory / ("sshd_" + host_key.filename().string() + ".log");
        std::vector<std::string> arguments = {"/usr/sbin/sshd", "-D", "-f", config.string(), "-E", log.string()};
        std::vector<char *> argv;
        for (auto &argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ), 0);
        asio::io_context io;
        for (int attempt = 0; attempt < 200; ++attempt) {
            tcp::socket probe(io);
            boost::system::error_code error;
            probe.connect({asio::ip::address_v4::loopback(), port}, error);
            if (!error) return;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "the private sshd did not start: " << morvex::testing::read_bytes(log);
    }
    // Kills the processes that serve the connections, as a crash of the server would, and leaves
    // the listener running.
    void kill_sessions() const { kill_descendants(pid_); }

    ~PrivateSshd() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    PrivateSshd(const PrivateSshd &) = delete;
    PrivateSshd &operator=(const PrivateSshd &) = delete;

private:
    static void kill_descendants(pid_t parent) {
        std::ifstream children(fmt::format("/proc/{}/task/{}/children", parent, parent));
        for (pid_t child = 0; children >> child;) {
            kill_descendants(child);
            ::kill(child, SIGKILL);
        }
    }

    pid_t pid_ = -1;
};

TEST_F(TunnelTest, AServerKilledMidTransferEndsTheConnectionAndTheNextOpeningWorks) {
    const auto port = unused_port();
    morvex::testing::TempDir keys;
    generate_key(keys.path(), "ed25519", "host");
    PrivateSshd sshd(server_, keys.path(), port, keys.path() / "host");
    auto tunnel = open(config(echo_.port(), port));
    ASSERT_TRUE(tunnel) << tunnel.message();

    // An echo far longer than the test: the server is killed once bytes come back.
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect({asio::ip::address_v4::loopback(), tunnel->local_port()});
    std::thread writer([&] {
        const std::vector<char> chunk(65536, 'x');
        boost::system::error_code failed;
        for (int sent = 0; sent < 16384 && !failed; ++sent) asio::write(socket, asio::buffer(chunk), failed);
    });
    std::vector<char> chunk(65536);
    boost::system::error_code ended;
    socket.read_some(asio::buffer(chunk), ended);
    EXPECT_FALSE(ended) << ended.message();
    sshd.kill_sessions();
    // The connection ends instead of waiting for the keepalive count (two minutes) or for ever.
    std::size_t received = 0;
    while (!ended) received += socket.read_some(asio::buffer(chunk), ended);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    writer.join();
    EXPECT_LT(received, std::size_t{1} << 30);

    std::vector<char> echoed;
    auto again = open(config(echo_.port(), port));
    ASSERT_TRUE(again) << again.message();
    ASSERT_EQ(exchange(again->local_port(), pattern(6, 1000), echoed), "");
    EXPECT_EQ(echoed, pattern(6, 1000));
}

class HostKeyChangeTest : public commands::testing::CommandTest {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_SSH_SERVER();
        server_ = *morvex::testing::ssh_server();
        if (server_.password.empty()) GTEST_SKIP() << "the test server has no password login";
    }

    Result<SshTunnel> open(std::uint16_t port) {
        records::ConnectionConfig config;
        config.host = "127.0.0.1";
        config.port = 5432;
        config.ssh_host = "127.0.0.1";
        config.ssh_port = port;
        config.ssh_user = server_.user;
        config.ssh_password = server_.password;
        return runtime::block_on(runtime_, SshTunnel::open(config));
    }

    morvex::testing::SshServer server_;
    morvex::testing::TempDir home_;
    morvex::testing::ScopedHome scoped_home_{home_.path()};
    morvex::testing::TempDir keys_;
};

TEST_F(HostKeyChangeTest, NewServerKeysAreRefusedUntilForgottenThenRecorded) {
    const auto port = unused_port();
    const auto old_key = generate_key(keys_.path(), "ed25519", "old");
    const auto new_key = generate_key(keys_.path(), "ed25519", "new");
    const auto file = home_.path() / ".morvex" / "known_hosts";
    {
        PrivateSshd sshd(server_, keys_.path(), port, keys_.path() / "old");
        auto tunnel = open(port);
        ASSERT_TRUE(tunnel) << tunnel.message();
    }
    const auto recorded = morvex::testing::read_bytes(file);
    ASSERT_NE(recorded.find(old_key.base64), std::string::npos) << recorded;

    PrivateSshd sshd(server_, keys_.path(), port, keys_.path() / "new");
    auto refused = open(port);
    ASSERT_FALSE(refused);
    const SshHostKeyMismatch expected{"127.0.0.1", port, new_key.keygen_fingerprint, file.string()};
    EXPECT_EQ(refused.message(), expected.message());
    EXPECT_EQ(morvex::testing::read_bytes(file), recorded) << "a refusal leaves the record alone";

    // What the interface sends back: the fields of the refusal's JSON.
    const auto details = nlohmann::json::parse(refused.message().substr(std::string("ssh_host_key_mismatch:").size()));
    const auto forget = nlohmann::json{
        {"host", details["host"]}, {"port", details["port"]}, {"fingerprint", details["fingerprint"]}};
    EXPECT_EQ(text(call("forget_known_host", forget.dump())), "ok: null");

    auto accepted = open(port);
    ASSERT_TRUE(accepted) << accepted.message();
    const auto now_recorded = morvex::testing::read_bytes(file);
    EXPECT_EQ(now_recorded.find(old_key.base64), std::string::npos) << now_recorded;
    EXPECT_NE(now_recorded.find(new_key.base64), std::string::npos) << now_recorded;
    EXPECT_EQ(morvex::testing::mode_of(file), 0600u);
}

}  // namespace
}  // namespace morvex::db::testing

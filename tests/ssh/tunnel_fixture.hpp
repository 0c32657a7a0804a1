// What the tunnel and relay suites share: a configuration for the OpenSSH test server, a loopback
// echo server on the runtime (it echoes until the client's end of stream, then half-closes), a
// listener that never reads, a blocking client that checks a large exchange byte for byte, the
// process's processor time, and the log records of the run.
// Invariant: the runtime outlives everything that runs on it (it is declared first).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "db/ssh_tunnel/ssh_tunnel.hpp"
#include "platform/process_usage.hpp"
#include "platform/test_files.hpp"
#include "records/connection_config.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/test_servers.hpp"
#include "util/log.hpp"

namespace morvex::db::testing {

namespace asio = boost::asio;
using asio::ip::tcp;

// Echoes every connection on 127.0.0.1 until it is destroyed, also after a moment without free
// descriptors. The acceptor and its connections live on one strand: the runtime has several
// threads, and the close must not run beside an accept.
class EchoServer {
public:
    explicit EchoServer(const asio::any_io_executor &executor)
        : acceptor_(asio::make_strand(executor), {asio::ip::address_v4::loopback(), 0}) {
        asio::co_spawn(acceptor_.get_executor(), accept_loop(), asio::detached);
    }
    ~EchoServer() {
        std::promise<void> closed;
        asio::post(acceptor_.get_executor(), [this, &closed] {
            boost::system::error_code ignored;
            acceptor_.close(ignored);
            closed.set_value();
        });
        closed.get_future().wait();
        while (running_) std::this_thread::yield();
    }
    std::uint16_t port() const { return port_; }

private:
    asio::awaitable<void> accept_loop() {
        for (;;) {
            boost::system::error_code error;
            auto connection = co_await acceptor_.async_accept(asio::redirect_error(asio::use_awaitable, error));
            if (error && acceptor_.is_open() && error != asio::error::operation_aborted) {
                // No descriptor free (a test at the open-files limit): the connection waits queued.
                asio::steady_timer pause(acceptor_.get_executor(), std::chrono::milliseconds(10));
                co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, error));
                continue;
            }
            if (error) break;
            asio::co_spawn(acceptor_.get_executor(), echo(std::move(connection)), asio::detached);
        }
        running_ = false;
    }

    static asio::awaitable<void> echo(tcp::socket connection) {
        std::vector<char> buffer(65536);
        for (;;) {
            boost::system::error_code error;
            const auto read = co_await connection.async_read_some(asio::buffer(buffer),
                                                                  asio::redirect_error(asio::use_awaitable, error));
            if (error) break;
            co_await asio::async_write(connection, asio::buffer(buffer.data(), read),
                                       asio::redirect_error(asio::use_awaitable, error));
            if (error) co_return;
        }
        boost::system::error_code ignored;
        connection.shutdown(tcp::socket::shutdown_send, ignored);
    }

    tcp::acceptor acceptor_;
    std::uint16_t port_ = acceptor_.local_endpoint().port();
    std::atomic<bool> running_ = true;
};

// A listener that never accepts: the kernel completes the TCP handshake, queues what arrives until
// the socket's buffer is full, and never answers.
class SilentServer {
public:
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
};

// The share of one core the process uses while the calling thread sleeps for `window`.
inline double share_of_one_core_over(std::chrono::steady_clock::duration window) {
    const auto before = platform::process_cpu_time();
    std::this_thread::sleep_for(window);
    const auto after = platform::process_cpu_time();
    EXPECT_TRUE(before && after);
    if (!before || !after) return 1;
    return std::chrono::duration<double>(*after - *before) / std::chrono::duration<double>(window);
}

// A deterministic byte stream per seed, to check an echo without keeping it.
inline std::vector<char> pattern(std::uint32_t seed, std::size_t size) {
    std::vector<char> bytes(size);
    std::mt19937 generator(seed);
    for (auto &byte : bytes) byte = static_cast<char>(generator());
    return bytes;
}

// Sends `bytes` through 127.0.0.1:port, half-closes, and reads until end of stream, stopping to read
// for `pause` after each `pause_every` bytes received (a slow client). Returns what came back, or the
// error text.
inline std::string exchange(std::uint16_t port, const std::vector<char> &bytes, std::vector<char> &received,
                            std::chrono::milliseconds pause = {}, std::size_t pause_every = 0) {
    asio::io_context io;
    tcp::socket socket(io);
    boost::system::error_code error;
    socket.connect({asio::ip::address_v4::loopback(), port}, error);
    if (error) return "connect: " + error.message();
    std::string write_error;
    std::thread writer([&] {
        boost::system::error_code failed;
        asio::write(socket, asio::buffer(bytes), failed);
        if (!failed) socket.shutdown(tcp::socket::shutdown_send, failed);
        if (failed) write_error = "write: " + failed.message();
    });
    received.clear();
    std::vector<char> chunk(65536);
    std::size_t next_pause = pause_every;
    for (;;) {
        const auto read = socket.read_some(asio::buffer(chunk), error);
        received.insert(received.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(read));
        if (error) break;
        if (pause_every != 0 && received.size() >= next_pause) {
            std::this_thread::sleep_for(pause);
            next_pause += pause_every;
        }
    }
    writer.join();
    if (error != asio::error::eof) return "read: " + error.message();
    return write_error;
}

class TunnelFixture : public ::testing::Test {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_SSH_SERVER();
        server_ = *morvex::testing::ssh_server();
        if (server_.password.empty()) GTEST_SKIP() << "the test server has no password login";
        previous_sink_ = util::log::set_sink(log_);
    }
    void TearDown() override { util::log::set_sink(previous_sink_); }

    // Password login to the test server, forwarding to 127.0.0.1:target_port.
    records::ConnectionConfig config(std::uint16_t target_port, std::optional<std::uint16_t> ssh_port = {}) const {
        records::ConnectionConfig config;
        config.id = "tunnel";
        config.host = "127.0.0.1";
        config.port = target_port;
        config.ssh_enabled = true;
        config.ssh_host = server_.host;
        config.ssh_port = ssh_port.value_or(server_.port);
        config.ssh_user = server_.user;
        config.ssh_password = server_.password;
        config.ssh_auth_method = records::SshAuthMethod::Password;
        return config;
    }

    Result<SshTunnel> open(const records::ConnectionConfig &config, SshTunnelLimits limits = {}) {
        return runtime::block_on(runtime_, SshTunnel::open(config, limits));
    }

    std::vector<std::string> logged(util::log::Level level) const {
        std::vector<std::string> texts;
        for (const auto &record : log_->records()) {
            if (record.level == level && record.target == "morvex_lib::db::ssh_tunnel") texts.push_back(record.message);
        }
        return texts;
    }

    runtime::Runtime runtime_{{.worker_threads = 4, .blocking_threads = 4}};
    morvex::testing::SshServer server_;
    morvex::testing::TempDir home_;
    morvex::testing::ScopedHome scoped_home_{home_.path()};
    std::shared_ptr<util::log::CapturingSink> log_ = std::make_shared<util::log::CapturingSink>();
    std::shared_ptr<util::log::Sink> previous_sink_;
    EchoServer echo_{runtime_.executor()};
};

}  // namespace morvex::db::testing

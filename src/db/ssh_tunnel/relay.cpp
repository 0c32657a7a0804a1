// The relay: opening the channel, then the two copying directions side by side, each ending on its
// own at end of stream (half-close); the first failure in either ends both.
// Invariant: every libssh call here runs on the session's strand (the relay's own executor), and
// each call that may have read packets wakes the other users of the session.
#include "db/ssh_tunnel/relay.hpp"

#include <array>
#include <stdexcept>
#include <tuple>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "util/log.hpp"

namespace morvex::db {

namespace asio = boost::asio;

namespace {

// Each read is one channel write: at 8 KiB the per-packet cost of the SSH layer caps the tunnel at
// about a quarter of OpenSSH's own forwarding; 64 KiB brings it close.
constexpr std::size_t copy_buffer_size = 65536;

// A failure of one direction, with the text the debug record carries.
struct RelayBroken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Relay {
    asio::ip::tcp::socket &socket;
    SshSession &session;
    ssh_channel channel;

    // Local socket to channel; sends the channel's EOF at the socket's end of stream.
    asio::awaitable<void> upstream() {
        std::array<char, copy_buffer_size> buffer;
        for (;;) {
            boost::system::error_code error;
            const std::size_t read =
                co_await socket.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, error));
            if (error == asio::error::eof) {
                co_await session.call([this] { return ssh_channel_send_eof(channel); });
                co_return;
            }
            if (error) throw RelayBroken(error.message());
            std::size_t sent = 0;
            while (sent < read) {
                // Output libssh could not hand to the socket yet is written first: the relay
                // never piles up more than the channel's window in memory.
                if ((ssh_get_poll_flags(session.handle()) & SSH_WRITE_PENDING) == 0) {
                    const int written = ssh_channel_write(channel, buffer.data() + sent, read - sent);
                    session.announce_progress();
                    if (written < 0) throw RelayBroken(session.error_text());
                    sent += static_cast<std::size_t>(written);
                    if (sent == read) break;
                }
                if (session.ended()) throw RelayBroken(session.error_text());
                co_await session.wait_for_progress();
            }
        }
    }

    // Channel to local socket; shuts the socket's sending side at the channel's end of stream.
    asio::awaitable<void> downstream() {
        std::array<char, copy_buffer_size> buffer;
        for (;;) {
            const int read = ssh_channel_read_nonblocking(channel, buffer.data(), buffer.size(), 0);
            session.announce_progress();
            if (read > 0) {
                co_await asio::async_write(socket, asio::buffer(buffer.data(), static_cast<std::size_t>(read)),
                                           asio::use_awaitable);
                continue;
            }
            if (read == SSH_ERROR) throw RelayBroken(session.error_text());
            if (read == SSH_EOF || ssh_channel_is_eof(channel) != 0) {
                boost::system::error_code error;
                socket.shutdown(asio::socket_base::shutdown_send, error);
                if (error) throw RelayBroken(error.message());
                co_return;
            }
            if (session.ended()) throw RelayBroken(session.error_text());
            co_await session.wait_for_progress();
        }
    }
};

std::string failure_text(const std::exception_ptr &failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error &error) {
        return error.code().message();
    } catch (const std::exception &error) {
        return error.what();
    }
}

}  // namespace

asio::awaitable<void> relay_tunnel_connection(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint peer_address,
                                              std::shared_ptr<SshSession> session, std::string target_host,
                                              std::uint16_t target_port) {
    // A local of the frame: freed before the session parameter's reference goes.
    SshChannelHandle channel(ssh_channel_new(session->handle()));
    const std::string originator = peer_address.address().to_string();
    const int opened = channel ? co_await session->call([&] {
        return ssh_channel_open_forward(channel.get(), target_host.c_str(), target_port, originator.c_str(),
                                        peer_address.port());
    })
                               : SSH_ERROR;
    if (opened != SSH_OK) {
        util::log::warn(ssh_tunnel_log_target, "Failed to open direct-tcpip channel to {}:{}: {}", target_host,
                        target_port, session->error_text());
        co_return;
    }

    Relay relay{socket, *session, channel.get()};
    auto strand = co_await asio::this_coro::executor;
    auto [order, upstream_failure, downstream_failure] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(strand, relay.upstream(), asio::deferred),
                                                         asio::co_spawn(strand, relay.downstream(), asio::deferred))
            .async_wait(asio::experimental::wait_for_one_error(), asio::deferred);
    // The direction that failed first has the text; the other one only saw its cancellation.
    const auto &first = order[0] == 0 ? upstream_failure : downstream_failure;
    const auto &second = order[0] == 0 ? downstream_failure : upstream_failure;
    const auto &failure = first ? first : second;
    if (failure) {
        util::log::debug(ssh_tunnel_log_target, "SSH tunnel relay closed for {}:{}: {}", target_host, target_port,
                         failure_text(failure));
    }
    ssh_channel_close(channel.get());
    session->announce_progress();
}

}  // namespace morvex::db

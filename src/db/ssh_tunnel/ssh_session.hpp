// SshSession: one libssh session in non-blocking mode over a TCP socket we connected ourselves,
// shared (by shared_ptr) between the tunnel's opening, its accept loop and its relays.
// Invariant: libssh forbids using a session or its channels from two threads at once, so every
// ssh_* call for this session and its channels runs on strand(), either through call() or inside
// a coroutine already running on the strand; handle() is only ever used there.
#pragma once

#include <libssh/libssh.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "runtime/on_strand.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

struct SshSessionFree {
    void operator()(ssh_session session) const noexcept;
};

struct SshChannelFree {
    void operator()(ssh_channel channel) const noexcept;
};

// Freed on the session's strand only (see the invariant above).
using SshChannelHandle = std::unique_ptr<ssh_channel_struct, SshChannelFree>;

// How often the session asks an idle server for a sign of life, and after how many unanswered
// requests it gives the session up.
struct SshKeepalive {
    std::chrono::steady_clock::duration interval = std::chrono::seconds(30);
    int unanswered_limit = 4;
};

class SshSession : public std::enable_shared_from_this<SshSession> {
public:
    using Strand = boost::asio::strand<boost::asio::any_io_executor>;

    // A session for `user` over `connected` (libssh receives a duplicate of its descriptor, so
    // the socket stays ours for readiness waits), configured for the tunnel: non-blocking, no
    // OpenSSH configuration read, the library's own known-hosts files pointed at an empty file,
    // RSA signatures with SHA-256 only, an authentication callback that never prompts, re-keying
    // after 1 GiB either way or an hour. Nothing is sent until the first call().
    static Result<std::shared_ptr<SshSession>> create(boost::asio::ip::tcp::socket connected, const std::string &user,
                                                      SshKeepalive keepalive = {});

    ~SshSession();
    SshSession(const SshSession &) = delete;
    SshSession &operator=(const SshSession &) = delete;

    const Strand &strand() const noexcept { return strand_; }
    ssh_session handle() const noexcept { return session_.get(); }

    // Runs f() on the strand until it returns something other than `again` (SSH_AGAIN, or
    // SSH_AUTH_AGAIN for ssh_userauth_*), waiting in between until the session's socket or
    // another user of the session made progress. Returns f's last result, or SSH_ERROR once the
    // session has ended. Cancellation per operation (a time limit) abandons the wait.
    template <class F>
    boost::asio::awaitable<int> call(F f, int again = SSH_AGAIN) {
        if (strand_.running_in_this_thread()) co_return co_await call_here(std::move(f), again);
        co_return co_await runtime::on_strand(strand_, call_here(std::move(f), again));
    }

    // ssh_connect: identification and key exchange, until the session is encrypted. Returns
    // SSH_OK or SSH_ERROR (the text is error_text()).
    boost::asio::awaitable<int> connect();

    // On the strand: suspends until the session may have moved (data read or written, a packet
    // handled by any user of the session, the session ended). Wakes spuriously; callers re-check.
    boost::asio::awaitable<void> wait_for_progress();

    // On the strand: tells every waiter that the session may have moved.
    void announce_progress();

    // On the strand: the library's text for the session's last error (it never holds secrets).
    std::string error_text() const;

    // On the strand: true once the server, the network or the keepalive count ended the session.
    bool ended() const noexcept { return ended_; }

    // On the strand: starts answering the server's keepalive replies and counting them; the
    // tunnel turns it on once the session is authenticated.
    void start_keepalive();

private:
    SshSession(Strand strand, boost::asio::ip::tcp::socket socket, SshKeepalive keepalive);

    template <class F>
    boost::asio::awaitable<int> call_here(F f, int again) {
        auto self = shared_from_this();
        for (;;) {
            if (ended_) co_return SSH_ERROR;
            const int result = f();
            announce_progress();
            if (result != again) co_return result;
            co_await wait_for_progress();
        }
    }

    void end_session();
    void ensure_pump();
    // The pump and the keepalive hold the session weakly, so they never keep it alive.
    static boost::asio::awaitable<void> pump(std::weak_ptr<SshSession> weak);
    static boost::asio::awaitable<void> keepalive_loop(std::weak_ptr<SshSession> weak);

    Strand strand_;
    // Ours for readiness waits (libssh holds a duplicate); shared with a pump that may still be
    // waiting on it when the session goes, and closed on the strand.
    std::shared_ptr<boost::asio::ip::tcp::socket> socket_;
    std::unique_ptr<ssh_session_struct, SshSessionFree> session_;
    int library_descriptor_ = -1;  // the duplicate libssh reads, writes and, once connecting, closes
    bool connect_started_ = false;
    boost::asio::steady_timer progress_;  // never expires: cancelling it wakes every waiter
    SshKeepalive keepalive_;
    std::chrono::steady_clock::time_point last_received_;
    int unanswered_ = 0;
    bool pumping_ = false;
    bool pump_waits_for_input_only_ = false;
    bool ended_ = false;
};

}  // namespace morvex::db

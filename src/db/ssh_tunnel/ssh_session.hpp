// SshSession: one libssh session in non-blocking mode over a TCP socket we connected ourselves,
// used by the tunnel's opening on a strand and then handed over to the tunnel's own thread.
// Invariant: libssh forbids using a session or its channels from two threads at once. Until
// hand_over() every ssh_* call for this session and its channels runs on strand(), through call()
// or inside a coroutine already running on the strand; after it, only the thread it was handed to
// uses the session, and the session holds nothing of the runtime's any more.
#pragma once

#include <libssh/libssh.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <chrono>
#include <memory>
#include <optional>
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

// Freed by whoever uses the session at the time (see the invariant above).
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
    static Result<std::shared_ptr<SshSession>> create(boost::asio::ip::tcp::socket connected, const std::string &user);

    ~SshSession();
    SshSession(const SshSession &) = delete;
    SshSession &operator=(const SshSession &) = delete;

    const Strand &strand() const noexcept { return *strand_; }
    ssh_session handle() const noexcept { return session_.get(); }

    // Runs f() on the strand until it returns something other than `again` (SSH_AGAIN, or
    // SSH_AUTH_AGAIN for ssh_userauth_*), waiting in between until the session's socket or
    // another user of the session made progress. Returns f's last result, or SSH_ERROR once the
    // session has ended. Cancellation per operation (a time limit) abandons the wait.
    template <class F>
    boost::asio::awaitable<int> call(F f, int again = SSH_AGAIN) {
        if (strand_->running_in_this_thread()) co_return co_await call_here(std::move(f), again);
        co_return co_await runtime::on_strand(*strand_, call_here(std::move(f), again));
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

    // True once the server, the network or the keepalive count ended the session.
    bool ended() const noexcept { return ended_; }

    // With no call() running: stops the pump and lets go of the strand and the socket's place in
    // the runtime. Afterwards the session is for one other thread only, which waits on
    // descriptor() itself; the session closes the descriptor when it goes.
    boost::asio::awaitable<void> hand_over();

    // After hand_over(): the connected socket, for readiness waits (libssh reads a duplicate).
    int descriptor() const noexcept { return descriptor_; }

    // Ends the session: the socket is shut down, so every further libssh call fails.
    void end_session();

private:
    SshSession(Strand strand, boost::asio::ip::tcp::socket socket);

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

    void release_runtime();
    void ensure_pump();
    // The pump holds the session weakly, so it never keeps it alive.
    static boost::asio::awaitable<void> pump(std::weak_ptr<SshSession> weak);

    // Both reset by hand_over().
    std::optional<Strand> strand_;
    // Ours for readiness waits (libssh holds a duplicate); shared with a pump that may still be
    // waiting on it when the session goes, and closed on the strand.
    std::shared_ptr<boost::asio::ip::tcp::socket> socket_;
    std::unique_ptr<ssh_session_struct, SshSessionFree> session_;
    int library_descriptor_ = -1;  // the duplicate libssh reads, writes and, once connecting, closes
    int descriptor_ = -1;          // socket_'s descriptor once handed over, closed with the session
    bool connect_started_ = false;
    std::optional<boost::asio::steady_timer> progress_;  // never expires: cancelling it wakes every waiter
    bool handed_over_ = false;
    bool pumping_ = false;
    bool pump_waits_for_input_only_ = false;
    bool ended_ = false;
};

}  // namespace morvex::db

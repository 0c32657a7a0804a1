// The session's set-up, its pump while it is opened (reads and writes the socket whenever it is
// ready, so whoever waits in call() learns of it) and its hand-over to the tunnel's thread.
// Invariant: the pump touches the session only on the strand, only while it holds it locked from
// its weak reference, and never once the session is handed over.
#include "db/ssh_tunnel/ssh_session.hpp"

#include <libssh/callbacks.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <optional>

namespace morvex::db {

namespace asio = boost::asio;

namespace {

// Every signature algorithm but SHA-1 and SHA-512 RSA: libssh otherwise labels an RSA request
// rsa-sha2-512, which a SHA-256 signature (ours, and the agent's) does not match.
constexpr const char *accepted_public_key_types =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,rsa-sha2-256";

// Without an authentication callback libssh asks for a key's passphrase on the terminal.
int refuse_prompt(const char *, char *, size_t, int, int, void *) { return -1; }

ssh_callbacks_struct no_prompt_callbacks() {
    ssh_callbacks_struct callbacks{};
    ssh_callbacks_init(&callbacks);
    callbacks.auth_function = refuse_prompt;
    return callbacks;
}

// libssh keeps the pointer for the session's lifetime and only reads it.
ssh_callbacks_struct shared_callbacks = no_prompt_callbacks();

Result<void> configure(ssh_session session, int descriptor, const std::string &user) {
    const bool process_config = false;
    const std::uint64_t rekey_bytes = 1ULL << 30;
    const std::uint32_t rekey_seconds = 3600;
    const int log_nothing = SSH_LOG_NOLOG;
    // Our own record is the only one; the library's files must neither vouch for nor reject a key.
    const char *no_known_hosts = "/dev/null";
    socket_t socket = descriptor;
    const bool configured = ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &process_config) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_LOG_VERBOSITY, &log_nothing) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, no_known_hosts) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, no_known_hosts) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_USER, user.c_str()) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, accepted_public_key_types) ==
                                SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_REKEY_DATA, &rekey_bytes) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_REKEY_TIME, &rekey_seconds) == SSH_OK &&
                            ssh_options_set(session, SSH_OPTIONS_FD, &socket) == SSH_OK;
    if (!configured) return make_error(std::string("SSH session set-up failed: ") + ssh_get_error(session));
    ssh_set_callbacks(session, &shared_callbacks);
    ssh_set_blocking(session, 0);
    return {};
}

// Waits until the socket is readable (or writable too, when libssh has output pending). Both waits
// are queued before a poll() looks at the socket, so readiness that came before the wait (Asio's
// reactor is edge-triggered) is not missed. Uses the socket only before it suspends.
asio::awaitable<void> wait_socket(asio::ip::tcp::socket &socket, bool want_write) {
    // Completes without an error: a cancelled wait (the poll below saw the socket ready) or a
    // closed socket both mean "look again".
    co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
        [&socket, want_write](auto handler) {
            using Handler = decltype(handler);
            auto pending = std::make_shared<std::optional<Handler>>(std::move(handler));
            // Both completions run on the socket's executor, the session's strand.
            auto complete = [pending](boost::system::error_code) {
                if (!*pending) return;
                auto waiter = std::move(**pending);
                pending->reset();
                std::move(waiter)();
            };
            socket.async_wait(asio::socket_base::wait_read, complete);
            if (want_write) socket.async_wait(asio::socket_base::wait_write, complete);
            pollfd ready{socket.native_handle(), static_cast<short>(POLLIN | (want_write ? POLLOUT : 0)), 0};
            if (::poll(&ready, 1, 0) != 0) {
                boost::system::error_code ignored;
                socket.cancel(ignored);
            }
        },
        asio::use_awaitable);
}

}  // namespace

void SshSessionFree::operator()(ssh_session session) const noexcept { ssh_free(session); }

void SshChannelFree::operator()(ssh_channel channel) const noexcept { ssh_channel_free(channel); }

SshSession::SshSession(Strand strand, asio::ip::tcp::socket socket)
    : strand_(std::move(strand)),
      socket_(std::make_shared<asio::ip::tcp::socket>(std::move(socket))),
      progress_(std::in_place, *strand_, asio::steady_timer::time_point::max()) {}

Result<std::shared_ptr<SshSession>> SshSession::create(asio::ip::tcp::socket connected, const std::string &user) {
    auto strand = asio::make_strand(connected.get_executor());
    // The socket must report readiness to handlers on the session's strand.
    asio::ip::tcp::socket ours(strand);
    boost::system::error_code error;
    const auto protocol = connected.local_endpoint(error).protocol();
    if (error) return make_error("SSH session set-up failed: " + error.message());
    ours.assign(protocol, connected.release(), error);
    if (error) return make_error("SSH session set-up failed: " + error.message());

    std::shared_ptr<SshSession> session(new SshSession(std::move(strand), std::move(ours)));
    std::unique_ptr<ssh_session_struct, SshSessionFree> handle(ssh_new());
    if (!handle) return make_error("SSH session set-up failed: out of memory");
    const int duplicate = ::fcntl(session->socket_->native_handle(), F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0) return make_error("SSH session set-up failed: cannot duplicate the socket");
    if (auto configured = configure(handle.get(), duplicate, user); !configured) {
        ::close(duplicate);
        return std::move(configured).error();
    }
    session->session_ = std::move(handle);
    session->library_descriptor_ = duplicate;
    return session;
}

SshSession::~SshSession() {
    // The last holder is gone, so nothing else uses libssh for this session now. No
    // ssh_disconnect: whether it closes the descriptor depends on the session's state, and a
    // descriptor closed twice may be another object's by then. ssh_free closes it once when
    // libssh still holds it; the server sees the connection end.
    if (!connect_started_) ::close(library_descriptor_);
    session_.reset();
    if (handed_over_) {
        ::close(descriptor_);
        return;
    }
    asio::post(*strand_, [socket = socket_] {
        boost::system::error_code ignored;
        socket->close(ignored);
    });
}

asio::awaitable<int> SshSession::connect() {
    co_return co_await call([this] {
        connect_started_ = true;
        return ssh_connect(handle());
    });
}

void SshSession::ensure_pump() {
    if (pumping_ || ended_) return;
    pumping_ = true;
    asio::co_spawn(*strand_, pump(weak_from_this()), asio::detached);
}

asio::awaitable<void> SshSession::wait_for_progress() {
    ensure_pump();
    boost::system::error_code woken;
    co_await progress_->async_wait(asio::redirect_error(asio::use_awaitable, woken));
    // The timer's cancellation is the normal wake-up; a cancellation of the caller is not.
    if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
        throw boost::system::system_error(asio::error::operation_aborted);
    }
}

void SshSession::announce_progress() {
    progress_->cancel();
    // Output libssh could not send at once needs the pump to wait for the socket to drain too;
    // a pump waiting only for input re-evaluates what it waits for.
    if (pump_waits_for_input_only_ && !ended_ && (ssh_get_poll_flags(handle()) & SSH_WRITE_PENDING) != 0) {
        pump_waits_for_input_only_ = false;
        boost::system::error_code ignored;
        socket_->cancel(ignored);
    }
}

std::string SshSession::error_text() const {
    std::string text = session_ ? ssh_get_error(session_.get()) : "";
    if (text.empty() && ended_) return "the SSH session has ended";
    return text;
}

asio::awaitable<void> SshSession::hand_over() {
    co_await runtime::on_strand(*strand_, [](std::shared_ptr<SshSession> session) -> asio::awaitable<bool> {
        session->release_runtime();
        co_return true;
    }(shared_from_this()));
}

void SshSession::release_runtime() {
    handed_over_ = true;
    // The pump wakes from its cancelled wait and stops without touching the session again.
    boost::system::error_code ignored;
    socket_->cancel(ignored);
    descriptor_ = socket_->release(ignored);
    socket_.reset();
    progress_.reset();
    strand_.reset();
}

void SshSession::end_session() {
    if (ended_) return;
    ended_ = true;
    // Not ssh_disconnect: it frees every channel, which the relays still hold. Shutting the
    // socket (libssh's duplicate shares it) fails their next call instead.
    if (handed_over_) {
        ::shutdown(descriptor_, SHUT_RDWR);
        return;
    }
    boost::system::error_code ignored;
    socket_->shutdown(asio::socket_base::shutdown_both, ignored);
    socket_->cancel(ignored);
    announce_progress();
}

asio::awaitable<void> SshSession::pump(std::weak_ptr<SshSession> weak) {
    for (;;) {
        std::shared_ptr<asio::ip::tcp::socket> socket;
        bool want_write = false;
        {
            auto self = weak.lock();
            if (!self || self->handed_over_ || self->ended_) co_return;
            socket = self->socket_;
            want_write = (ssh_get_poll_flags(self->handle()) & SSH_WRITE_PENDING) != 0;
            self->pump_waits_for_input_only_ = !want_write;
        }
        co_await wait_socket(*socket, want_write);
        auto self = weak.lock();
        // handed_over_ first: once it is set, ended_ belongs to the tunnel's thread.
        if (!self || self->handed_over_ || self->ended_ || !socket->is_open()) co_return;
        self->pump_waits_for_input_only_ = false;
        // One non-blocking round: reads what arrived (for every channel), writes what is pending.
        ssh_blocking_flush(self->handle(), 0);
        if ((ssh_get_status(self->handle()) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) self->end_session();
        self->announce_progress();
    }
}

}  // namespace morvex::db

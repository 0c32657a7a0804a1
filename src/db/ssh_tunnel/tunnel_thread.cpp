// The tunnel thread's loop. Each turn waits in one poll(), lets libssh read and write the
// session's socket, accepts what the listener has, runs the keepalive count and then steps every
// relay until none moves any more. A relay's channel read may take in packets for the others, so
// the relays are stepped again while the session took in anything.
#include "db/ssh_tunnel/tunnel_thread.hpp"

// ssh_send_keepalive is declared with the server API, though clients use it too.
#include <libssh/server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/accept_pause.hpp"
#include "util/log.hpp"

namespace morvex::db {

namespace {

using Clock = std::chrono::steady_clock;

// Turns of stepping in a row before the loop looks at its sockets again.
constexpr int step_rounds_per_turn = 64;

std::atomic<std::size_t> running_threads = 0;

// The session in libssh's own event loop object, so that one call handles whatever its socket has,
// with or without channels. Removed before the session can go.
class SessionEvent {
public:
    explicit SessionEvent(ssh_session session) : session_(session), event_(ssh_event_new()) {
        if (event_ != nullptr) ssh_event_add_session(event_, session_);
    }
    ~SessionEvent() {
        if (event_ == nullptr) return;
        ssh_event_remove_session(event_, session_);
        ssh_event_free(event_);
    }
    SessionEvent(const SessionEvent &) = delete;
    SessionEvent &operator=(const SessionEvent &) = delete;

    // Reads and writes what the socket is ready for now; false once the session failed.
    bool handle_ready() { return event_ != nullptr && ssh_event_dopoll(event_, 0) != SSH_ERROR; }

private:
    ssh_session session_;
    ssh_event event_;
};

// Counts the bytes libssh reads from the session's socket, for as long as it lives.
class ReceivedBytes {
public:
    explicit ReceivedBytes(ssh_session session) : session_(session) { ssh_set_counters(session_, &counter_, nullptr); }
    ~ReceivedBytes() { ssh_set_counters(session_, nullptr, nullptr); }
    ReceivedBytes(const ReceivedBytes &) = delete;
    ReceivedBytes &operator=(const ReceivedBytes &) = delete;

    std::uint64_t total() const noexcept { return counter_.in_bytes; }

private:
    ssh_session session_;
    ssh_counter_struct counter_{};
};

struct TunnelThread {
    TunnelThread(std::shared_ptr<SshSession> session, std::shared_ptr<TunnelListener> listener, RelayTarget target,
                 SshKeepalive keepalive, std::uint16_t local_port)
        : session(std::move(session)),
          listener(std::move(listener)),
          target(std::move(target)),
          keepalive(keepalive),
          local_port(local_port) {}

    std::shared_ptr<SshSession> session;
    std::shared_ptr<TunnelListener> listener;
    RelayTarget target;
    SshKeepalive keepalive;
    std::uint16_t local_port;

    // Declared after the session, so they go first.
    std::vector<std::unique_ptr<Relay>> relays;
    bool listening = true;
    platform::AcceptPause accept_pause;  // the listener is not polled before its resume_at()
    Clock::time_point last_received = Clock::now();
    Clock::time_point last_keepalive;  // when the last unanswered keepalive went out
    int unanswered = 0;

    void run() {
        SessionEvent event(session->handle());
        ReceivedBytes received(session->handle());
        std::uint64_t seen = received.total();
        bool busy = false;
        std::vector<pollfd> waits;
        for (;;) {
            if (listening && listener->stopped()) {
                util::log::debug(ssh_tunnel_log_target, "SSH tunnel on 127.0.0.1:{} shutting down", local_port);
                listener->close();
                listening = false;
            }
            if (!listening && relays.empty()) break;

            waits.clear();
            const bool write_pending = (ssh_get_poll_flags(session->handle()) & SSH_WRITE_PENDING) != 0;
            waits.push_back({session->ended() ? -1 : session->descriptor(),
                             static_cast<short>(POLLIN | (write_pending ? POLLOUT : 0)), 0});
            const bool accepting = listening && Clock::now() >= accept_pause.resume_at();
            waits.push_back({accepting ? listener->descriptor() : -1, POLLIN, 0});
            for (const auto &relay : relays) waits.push_back(relay->local_wait());
            const int ready = ::poll(waits.data(), waits.size(), busy ? 0 : wait_milliseconds());
            if (ready < 0 && errno != EINTR) {
                util::log::warn(ssh_tunnel_log_target, "SSH tunnel poll() failed: {}", std::strerror(errno));
                session->end_session();
            }
            for (std::size_t index = 0; index < relays.size(); ++index) {
                relays[index]->local_reported(waits[index + 2].revents);
            }

            if (!session->ended() && waits[0].revents != 0 && !event.handle_ready()) session->end_session();
            if (accepting && waits[1].revents != 0) accept_connections();
            busy = step_relays(received);
            if (received.total() != seen) {
                seen = received.total();
                last_received = Clock::now();
                unanswered = 0;
            }
            if (!session->ended() && (ssh_get_status(session->handle()) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0) {
                session->end_session();
            }
            if (!session->ended()) {
                count_keepalive();
                // A keepalive call may take in packets for the relays: they are stepped at once.
                if (received.total() != seen) busy = true;
            }
            // Relays still open see the end on their next step, which closes them.
            if (session->ended() && !relays.empty()) busy = true;
        }
    }

    int wait_milliseconds() const {
        const auto now = Clock::now();
        const bool paused = listening && now < accept_pause.resume_at();
        if (session->ended() && !paused) return -1;
        auto due = session->ended() ? accept_pause.resume_at() : keepalive_due();
        if (paused) due = std::min(due, accept_pause.resume_at());
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
        return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
    }

    void accept_connections() {
        for (;;) {
            sockaddr_in peer{};
            socklen_t peer_size = sizeof(peer);
            const int connection = ::accept4(listener->descriptor(), reinterpret_cast<sockaddr *>(&peer), &peer_size,
                                             SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection < 0) {
                if (errno == EINTR || errno == ECONNABORTED) continue;
                if (errno != EAGAIN && errno != EWOULDBLOCK && !listener->stopped()) pause_accepting(errno);
                return;
            }
            accept_pause.succeeded();
            char address[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof(address));
            relays.push_back(std::make_unique<Relay>(*session, target, connection, address, ntohs(peer.sin_port)));
        }
    }

    // One warning for a run of failures, however many pauses it takes until an accept succeeds.
    void pause_accepting(int error) {
        if (!accept_pause.failed(Clock::now())) return;
        util::log::warn(ssh_tunnel_log_target,
                        "SSH tunnel listener.accept() failed: {}; new connections wait until an accept succeeds",
                        std::strerror(error));
    }

    // True when the relays may still have something to move without any socket becoming ready.
    bool step_relays(const ReceivedBytes &received) {
        for (int round = 0; round < step_rounds_per_turn; ++round) {
            const auto before = received.total();
            bool moved = false;
            std::erase_if(relays, [&moved](const auto &relay) { return !relay->step(moved); });
            if (!moved && received.total() == before) return false;
        }
        return true;
    }

    // An interval after the last byte from the server, and then an interval after each unanswered
    // keepalive, whenever in the loop's turns they came.
    Clock::time_point keepalive_due() const {
        return (unanswered == 0 ? last_received : last_keepalive) + keepalive.interval;
    }

    // One keepalive request per interval of silence; once the limit of them went unanswered for
    // an interval, the session is given up.
    void count_keepalive() {
        const auto now = Clock::now();
        if (now < keepalive_due()) return;
        if (unanswered >= keepalive.unanswered_limit) {
            session->end_session();
            return;
        }
        send_keepalive();
        ++unanswered;
        last_keepalive = now;
    }

    // libssh keeps one keepalive request at a time: the call after an answer only collects it,
    // and no call sends while the answer is outstanding. So a request goes out after the answer
    // was collected, and while one is unanswered the interval's sign of life is an ignore
    // message: the server still hears from the tunnel every interval.
    void send_keepalive() {
        if (unanswered > 0) {
            ssh_send_ignore(session->handle(), "");
            return;
        }
        ssh_send_keepalive(session->handle());
        ssh_send_keepalive(session->handle());
    }
};

}  // namespace

TunnelListener::~TunnelListener() {
    if (!closed_) ::close(descriptor_);
}

void TunnelListener::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (!closed_) ::shutdown(descriptor_, SHUT_RDWR);
}

void TunnelListener::close() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    ::close(descriptor_);
}

std::size_t running_tunnel_threads() noexcept { return running_threads.load(); }

Result<void> start_tunnel_thread(std::shared_ptr<SshSession> session, std::shared_ptr<TunnelListener> listener,
                                 RelayTarget target, SshKeepalive keepalive, std::uint16_t local_port) {
    auto loop = std::make_unique<TunnelThread>(std::move(session), std::move(listener), std::move(target), keepalive,
                                               local_port);
    ++running_threads;
    try {
        // Detached: releasing the tunnel never waits for its relays to finish.
        std::thread([loop = std::move(loop)]() mutable {
            loop->run();
            loop.reset();
            --running_threads;
        }).detach();
    } catch (const std::system_error &error) {
        --running_threads;
        return make_error(std::string("the SSH tunnel's thread could not start: ") + error.what());
    }
    return {};
}

}  // namespace morvex::db

// The relay's steps: opening the channel, then each direction copied as far as neither side would
// block, ending on its own at end of stream; the first failure in either ends both.
#include "db/ssh_tunnel/relay.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "util/log.hpp"

namespace morvex::db {

namespace {

// A direction gives way to the tunnel's other relays after this many reads, so one fast stream
// cannot hold the others up.
constexpr int reads_per_step = 16;

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// What a socket that poll() reported failed says went wrong (mostly a reset by its peer).
std::string socket_error_text(int socket) {
    int error = 0;
    socklen_t size = sizeof(error);
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    return error != 0 ? std::strerror(error) : "the local connection failed";
}

}  // namespace

Relay::Relay(SshSession &session, const RelayTarget &target, int local, std::string originator,
             std::uint16_t originator_port)
    : session_(session),
      target_(target),
      local_(local),
      originator_(std::move(originator)),
      originator_port_(originator_port),
      channel_(ssh_channel_new(session.handle())) {}

Relay::~Relay() {
    if (open_) ssh_channel_close(channel_.get());
    ::close(local_);
}

pollfd Relay::local_wait() const noexcept {
    short events = 0;
    if (open_ && !upstream_done_ && to_channel_.empty()) events |= POLLIN;
    if (!to_local_.empty()) events |= POLLOUT;
    const bool nothing_to_tell = local_failed_ || (local_hung_up_ && events == 0);
    return {nothing_to_tell ? -1 : local_, events, 0};
}

void Relay::local_reported(short revents) noexcept {
    if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) local_readable_ = true;
    if ((revents & (POLLOUT | POLLHUP | POLLERR)) != 0) local_writable_ = true;
    if ((revents & POLLERR) != 0) {
        local_failed_ = true;
    } else if ((revents & POLLHUP) != 0) {
        local_hung_up_ = true;
    }
}

bool Relay::open_channel() {
    const int opened = !channel_ || session_.ended()
                           ? SSH_ERROR
                           : ssh_channel_open_forward(channel_.get(), target_.host.c_str(), target_.port,
                                                      originator_.c_str(), originator_port_);
    if (opened == SSH_AGAIN) return true;
    if (opened != SSH_OK) {
        util::log::warn(ssh_tunnel_log_target, "Failed to open direct-tcpip channel to {}:{}: {}", target_.host,
                        target_.port, session_.error_text());
        return false;
    }
    open_ = true;
    return true;
}

bool Relay::step(bool &moved) {
    if (!open_) {
        if (!open_channel()) return false;
        if (!open_) return true;
        moved = true;
    }
    auto failure = session_.ended() ? std::optional(session_.error_text())
                   : local_failed_  ? std::optional(socket_error_text(local_))
                                    : std::nullopt;
    if (!failure) failure = copy_downstream(moved);
    if (!failure) failure = copy_upstream(moved);
    if (failure) {
        util::log::debug(ssh_tunnel_log_target, "SSH tunnel relay closed for {}:{}: {}", target_.host, target_.port,
                         *failure);
        return false;
    }
    return !(downstream_done_ && upstream_done_);
}

std::optional<std::string> Relay::copy_downstream(bool &moved) {
    for (int reads = 0; reads < reads_per_step;) {
        if (!to_local_.empty()) {
            if (!local_writable_) return std::nullopt;
            const ssize_t sent = ::send(local_, to_local_.bytes.data() + to_local_.begin,
                                        to_local_.end - to_local_.begin, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0) {
                if (!would_block(errno)) return std::strerror(errno);
                local_writable_ = false;
                return std::nullopt;
            }
            to_local_.begin += static_cast<std::size_t>(sent);
            moved = true;
            if (!to_local_.empty()) {
                local_writable_ = false;  // the socket's buffer is full
                return std::nullopt;
            }
        }
        if (downstream_done_) return std::nullopt;
        const int read = ssh_channel_read_nonblocking(channel_.get(), to_local_.bytes.data(), to_local_.bytes.size(),
                                                      0);
        ++reads;
        if (read > 0) {
            to_local_.begin = 0;
            to_local_.end = static_cast<std::size_t>(read);
            moved = true;
            continue;
        }
        if (read == SSH_ERROR) return session_.error_text();
        if (read == SSH_EOF || ssh_channel_is_eof(channel_.get()) != 0) {
            if (::shutdown(local_, SHUT_WR) != 0) return std::strerror(errno);
            downstream_done_ = true;
            moved = true;
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> Relay::copy_upstream(bool &moved) {
    for (int reads = 0; reads < reads_per_step;) {
        if (!to_channel_.empty()) {
            // Output libssh could not hand to the socket yet goes first: the relay never piles up
            // more than the channel's window in memory.
            if ((ssh_get_poll_flags(session_.handle()) & SSH_WRITE_PENDING) != 0) return std::nullopt;
            const int written = ssh_channel_write(channel_.get(), to_channel_.bytes.data() + to_channel_.begin,
                                                  static_cast<std::uint32_t>(to_channel_.end - to_channel_.begin));
            if (written < 0) return session_.error_text();
            // Nothing taken: the server's window is shut until it sends an adjustment.
            if (written == 0) return std::nullopt;
            to_channel_.begin += static_cast<std::size_t>(written);
            moved = true;
            if (!to_channel_.empty()) continue;
        }
        if (upstream_done_ || !local_readable_) return std::nullopt;
        const ssize_t got = ::recv(local_, to_channel_.bytes.data(), to_channel_.bytes.size(), MSG_DONTWAIT);
        ++reads;
        if (got > 0) {
            to_channel_.begin = 0;
            to_channel_.end = static_cast<std::size_t>(got);
            moved = true;
            continue;
        }
        if (got == 0) {
            if (ssh_channel_send_eof(channel_.get()) == SSH_ERROR) return session_.error_text();
            upstream_done_ = true;
            moved = true;
            return std::nullopt;
        }
        if (!would_block(errno)) return std::strerror(errno);
        local_readable_ = false;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace morvex::db

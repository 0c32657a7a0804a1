// The agent connection: a non-blocking Unix stream socket driven with poll() against a deadline,
// so that an agent that never answers costs at most the time left to the caller.
// Invariant: the descriptor is closed only by the destructor; end() only shuts it down, which is
// safe while another thread is blocked on it.
#include "platform/ssh_agent.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/ssh_wire.hpp"
#include "records/json_writer.hpp"

namespace morvex::platform {

namespace {

namespace wire = ssh_wire;

std::string errno_text(int error) { return std::strerror(error); }

}  // namespace

// Never answers null: each failure is kept as text in a connection with descriptor -1, and
// exchange() reports it on the first request.
std::shared_ptr<SshAgentConnection> SshAgentConnection::open(const std::string &socket_path,
                                                             Clock::time_point deadline) {
    sockaddr_un address{};
    // A path as long as sun_path is refused too, because the zero-initialised address must keep
    // one byte for the terminating NUL: with 108 bytes, 107 is the longest path.
    if (socket_path.empty() || socket_path.size() >= sizeof address.sun_path) {
        return std::shared_ptr<SshAgentConnection>(
            new SshAgentConnection(-1, fmt::format("no usable agent socket path \"{}\"", socket_path), deadline));
    }
    // Non-blocking, so that a full or empty socket buffer gives EAGAIN and the wait happens in
    // wait_ready() under the deadline. Close-on-exec keeps the descriptor out of programs started
    // later.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return std::shared_ptr<SshAgentConnection>(
            new SshAgentConnection(-1, fmt::format("cannot create a socket: {}", errno_text(errno)), deadline));
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
    // A Unix socket connects at once or not at all (EAGAIN: the agent's backlog is full).
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // Saved first, since close() may overwrite errno.
        const int error = errno;
        ::close(fd);
        return std::shared_ptr<SshAgentConnection>(new SshAgentConnection(
            -1, fmt::format("cannot reach the agent at {}: {}", socket_path, errno_text(error)), deadline));
    }
    return std::shared_ptr<SshAgentConnection>(new SshAgentConnection(fd, {}, deadline));
}

std::shared_ptr<SshAgentConnection> SshAgentConnection::open_user_agent(Clock::time_point deadline) {
    const char *socket_path = std::getenv("SSH_AUTH_SOCK");
    if (socket_path == nullptr || *socket_path == '\0') {
        return std::shared_ptr<SshAgentConnection>(new SshAgentConnection(-1, "SSH_AUTH_SOCK is not set", deadline));
    }
    return open(socket_path, deadline);
}

// open() passes either a descriptor with an empty failure or -1 with a reason, so the failure_
// check in exchange() also keeps requests off descriptor -1.
SshAgentConnection::SshAgentConnection(int fd, std::string failure, Clock::time_point deadline)
    : fd_(fd), deadline_(deadline), failure_(std::move(failure)) {}

// Closing any earlier could let the system reuse the number while a blocked request still polls
// it. A thread making a request must therefore hold its own shared_ptr.
SshAgentConnection::~SshAgentConnection() {
    if (fd_ >= 0) ::close(fd_);
}

// Takes no lock, because the request it has to interrupt holds request_mutex_ until it finishes.
void SshAgentConnection::end() {
    // Set before the shutdown, so that a reader woken by it finds the flag and reports a closed
    // connection rather than blaming the agent.
    ended_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

// Call with request_mutex_ held, as it writes failure_. The stream may have stopped in the middle
// of a message, and a late answer could be taken for the next request's, so the connection is
// given up for good.
Result<std::string> SshAgentConnection::fail(std::string reason) {
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
    failure_ = reason;
    return make_error(std::move(reason));
}

Result<void> SshAgentConnection::wait_ready(short events) {
    for (;;) {
        if (ended_) return make_error("the agent connection was closed");
        // Rounded up, so that 0.4 ms left waits 1 ms instead of counting as expired.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
        if (left <= 0) return make_error("the agent did not answer in time");
        pollfd watched{fd_, events, 0};
        // The cap of 1,000,000 ms, about 17 minutes, keeps the value within int. A poll that ends
        // at the cap, or by a signal, goes round again and measures the time left anew.
        const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, 1'000'000)));
        if (ready < 0 && errno != EINTR)
            return make_error(fmt::format("waiting for the agent failed: {}", errno_text(errno)));
        // A hang-up or socket error also counts as ready; the send or recv that follows reports
        // it. A shutdown by end() just before the poll wakes it too, since that state lasts.
        if (ready > 0) return runtime::ok();
    }
}

Result<void> SshAgentConnection::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE,
        // which by default ends the process.
        const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (auto ready = wait_ready(POLLOUT); !ready) return ready;
            continue;
        }
        return make_error(fmt::format("writing to the agent failed: {}", errno_text(errno)));
    }
    return runtime::ok();
}

Result<void> SshAgentConnection::read_exactly(char *into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd_, into, size, 0);
        if (got > 0) {
            into += got;
            size -= static_cast<std::size_t>(got);
            continue;
        }
        // Zero means end of stream, which our own shutdown causes as well as the agent's; ended_
        // tells the two apart.
        if (got == 0) return make_error(ended_ ? "the agent connection was closed" : "the agent closed the connection");
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (auto ready = wait_ready(POLLIN); !ready) return ready;
            continue;
        }
        return make_error(fmt::format("reading from the agent failed: {}", errno_text(errno)));
    }
    return runtime::ok();
}

Result<std::string> SshAgentConnection::exchange(std::string_view message) {
    // Held from the first byte written to the last one read: answers carry no request number, so
    // only their order ties them to a request.
    std::lock_guard lock(request_mutex_);
    if (!failure_.empty()) return make_error(failure_);
    if (ended_) return fail("the agent connection was closed");
    // Nothing has been sent yet, so this refusal leaves the connection usable, unlike those that
    // go through fail().
    if (message.empty() || message.size() > agent_max_message) return make_error("the agent message has no valid size");
    std::string framed;
    // Framing has the form of an SSH string: the one-byte request 11 goes out as 00 00 00 01 0b.
    wire::put_string(framed, message);
    if (auto written = write_all(framed); !written) return fail(written.message());
    char length_bytes[4];
    if (auto read = read_exactly(length_bytes, sizeof length_bytes); !read) return fail(read.message());
    wire::Reader length_reader(wire::bytes_of(std::string_view(length_bytes, 4)));
    const std::uint32_t length = *length_reader.uint32();
    // Checked before the allocation below, so a wrong length cannot demand up to 4 GiB; zero would
    // leave no type byte.
    if (length == 0 || length > agent_max_message) {
        return fail(fmt::format("the agent sent a message of {} bytes", length));
    }
    std::string answer(length, '\0');
    if (auto read = read_exactly(answer.data(), answer.size()); !read) return fail(read.message());
    return answer;
}

Result<std::vector<AgentIdentity>> SshAgentConnection::request_identities() {
    const char request = static_cast<char>(agent_message::request_identities);
    const auto answer = exchange(std::string_view(&request, 1));
    if (!answer) return answer.error();
    wire::Reader reader(wire::bytes_of(*answer));
    if (reader.byte() != agent_message::identities_answer) return std::vector<AgentIdentity>{};
    const auto count = reader.uint32();
    if (!count) return make_error("the agent's identity list is truncated");
    std::vector<AgentIdentity> identities;
    // The count is not used to reserve memory; one that is too large ends at the first missing
    // entry. Faults found here leave the connection usable, because the whole answer has been
    // read.
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto blob = reader.string();
        const auto comment = reader.string();
        if (!blob || !comment) return make_error("the agent's identity list is truncated");
        const std::string_view comment_text = wire::text_of(*comment);
        if (records::scan_text(comment_text) == records::TextShape::invalid_utf8) {
            return make_error("the agent sent a key comment that is not UTF-8");
        }
        // Copied, because both views point into the answer, which is gone after the return.
        identities.push_back({std::string(wire::text_of(*blob)), std::string(comment_text)});
    }
    return identities;
}

// The request adds 13 bytes to the key blob and data (type 1, two lengths 8, flags 4), and
// exchange() refuses a total above agent_max_message.
Result<std::string> SshAgentConnection::sign(std::string_view key_blob, std::string_view data, std::uint32_t flags) {
    std::string request;
    wire::put_byte(request, agent_message::sign_request);
    wire::put_string(request, key_blob);
    wire::put_string(request, data);
    wire::put_uint32(request, flags);
    const auto answer = exchange(request);
    if (!answer) return answer.error();
    wire::Reader reader(wire::bytes_of(*answer));
    const auto type = reader.byte();
    if (type == agent_message::failure) return make_error("the agent refused to sign");
    if (type != agent_message::sign_response)
        return make_error("the agent answered the signing request with another message");
    const auto signature = reader.string();
    if (!signature) return make_error("the agent's signature is truncated");
    return std::string(wire::text_of(*signature));
}

}  // namespace morvex::platform

// The proxy's serving loop: one framed request from libssh, one answer back, until either side
// ends. Identity requests are answered from the offered identity; signing requests go to the real
// agent with the flags the program always asks for.
// Invariant: the serving task owns the proxy's end of the pair through the shared state, so the
// descriptor is closed only after the task has stopped using it.
#include "db/ssh_tunnel/agent_proxy.hpp"

#include <cerrno>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include "platform/ssh_wire.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db {

namespace wire = platform::ssh_wire;
namespace message = platform::agent_message;

// Shared by the proxy and its serving task; whichever lets go last closes the descriptor. Closing
// it earlier could let its number be reused while the task still reads from it. The two const
// members are read without the lock, and `mutex` guards the other three.
struct AgentProxy::State {
    State(int fd, std::shared_ptr<platform::SshAgentConnection> connection)
        : server_fd(fd), agent(std::move(connection)) {}
    ~State() { ::close(server_fd); }

    const int server_fd;
    const std::shared_ptr<platform::SshAgentConnection> agent;
    std::mutex mutex;
    // Empty until the first offer, which the identity answer reports as a list of none.
    std::string offered_public;
    std::string offered_agent;
    std::optional<std::string> signing_failure;
};

namespace {

// A stream may deliver a message in pieces, say 1 byte and then 3 of a 4-byte length, so it reads
// on until `size` is reached. End of stream, a shutdown or an error gives false, and the partial
// bytes are of no use.
bool read_exactly(int fd, char *into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, into, size, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<std::string> read_message(int fd) {
    char length_bytes[4];
    if (!read_exactly(fd, length_bytes, 4)) return std::nullopt;
    wire::Reader reader(wire::bytes_of(std::string_view(length_bytes, 4)));
    const std::uint32_t length = *reader.uint32();
    // Checked before the body is allocated, so the peer's number cannot ask for more than the
    // agent limit. Zero is refused because the serving loop reads the body's first byte as the
    // message type.
    if (length == 0 || length > platform::agent_max_message) return std::nullopt;
    std::string body(length, '\0');
    if (!read_exactly(fd, body.data(), body.size())) return std::nullopt;
    return body;
}

bool write_message(int fd, std::string_view body) {
    std::string framed;
    // A wire string is a 4-byte length and its bytes, which is exactly the agent protocol's frame:
    // a 1-byte body becomes 5 bytes.
    wire::put_string(framed, body);
    std::string_view rest = framed;
    while (!rest.empty()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; otherwise SIGPIPE
        // could end the process. A short send leaves the remainder for the next round.
        const ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

std::string failure_answer() { return std::string(1, static_cast<char>(message::failure)); }

std::string identities_answer(AgentProxy::State &state) {
    std::lock_guard lock(state.mutex);
    std::string answer;
    wire::put_byte(answer, message::identities_answer);
    if (state.offered_public.empty()) {
        wire::put_uint32(answer, 0);
        return answer;
    }
    wire::put_uint32(answer, 1);
    wire::put_string(answer, state.offered_public);
    // Each listed identity is a key blob and a comment; the comment is sent empty but cannot be
    // omitted.
    wire::put_string(answer, "");
    return answer;
}

bool is_rsa(std::string_view public_blob) {
    wire::Reader reader(wire::bytes_of(public_blob));
    const auto algorithm = reader.string();
    return algorithm && wire::text_of(*algorithm) == "ssh-rsa";
}

// Answers for the offered key alone, and names the agent's own blob when forwarding: for a
// certificate identity libssh asks with the plain key and the agent is asked with the certificate.
std::string sign_answer(AgentProxy::State &state, std::string_view request) {
    wire::Reader reader(wire::bytes_of(request));
    reader.byte();
    const auto key_blob = reader.string();
    const auto data = reader.string();
    if (!key_blob || !data) return failure_answer();
    std::string agent_blob;
    {
        // The lock covers only the comparison and the copy. Signing can wait long on the agent,
        // and offer() and take_signing_failure() need the same mutex.
        std::lock_guard lock(state.mutex);
        if (wire::text_of(*key_blob) != state.offered_public) return failure_answer();
        agent_blob = state.offered_agent;
    }
    // Whatever flags libssh chose: RSA always signs with SHA-256, every other key with its own hash.
    const std::uint32_t flags = is_rsa(wire::text_of(*key_blob)) ? platform::agent_rsa_sha2_256 : 0;
    const auto signature = state.agent->sign(agent_blob, wire::text_of(*data), flags);
    if (!signature) {
        std::lock_guard lock(state.mutex);
        // The protocol's failure answer carries no reason, so it is kept here. It is stored before
        // the answer goes out, and is thus in place when libssh reports the error.
        state.signing_failure = signature.message();
        return failure_answer();
    }
    std::string answer;
    wire::put_byte(answer, message::sign_response);
    wire::put_string(answer, *signature);
    return answer;
}

// Occupies one pool thread until a read or write fails. A request of another type still gets a
// failure answer, as libssh waits for one reply to each request.
void serve(const std::shared_ptr<AgentProxy::State> &state) {
    while (const auto request = read_message(state->server_fd)) {
        const auto type = static_cast<std::uint8_t>((*request)[0]);
        const std::string answer = type == message::request_identities ? identities_answer(*state)
                                   : type == message::sign_request     ? sign_answer(*state, *request)
                                                                       : failure_answer();
        if (!write_message(state->server_fd, answer)) return;
    }
}

}  // namespace

Result<std::unique_ptr<AgentProxy>> AgentProxy::start(std::shared_ptr<platform::SshAgentConnection> agent) {
    // Checked before the sockets are made, so this failure leaves no descriptor to close.
    boost::asio::thread_pool *pool = runtime::blocking_pool();
    if (pool == nullptr) return make_error("the runtime is not running");
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return make_error("cannot create the agent proxy's socket pair");
    }
    auto state = std::make_shared<State>(pair[1], std::move(agent));
    // The task's copy of the pointer keeps the state alive after the proxy is gone, which lets the
    // destructor return without waiting.
    boost::asio::post(*pool, [state] { serve(state); });
    return std::unique_ptr<AgentProxy>(new AgentProxy(std::move(state), pair[0]));
}

AgentProxy::AgentProxy(std::shared_ptr<State> state, int client_fd) : state_(std::move(state)), client_fd_(client_fd) {}

AgentProxy::~AgentProxy() {
    // Wakes the serving task wherever it waits: on libssh (shutdown) or on the agent (end).
    ::shutdown(state_->server_fd, SHUT_RDWR);
    state_->agent->end();
    if (client_fd_ >= 0) ::close(client_fd_);
}

int AgentProxy::release_client_socket() {
    const int fd = client_fd_;
    // Marks the end as given away, so the destructor leaves it alone; a second call returns -1.
    client_fd_ = -1;
    return fd;
}

// Both blobs change under one lock, so a signing request cannot pair one identity's public key
// with another's agent blob.
void AgentProxy::offer(std::string public_blob, std::string agent_blob) {
    std::lock_guard lock(state_->mutex);
    state_->offered_public = std::move(public_blob);
    state_->offered_agent = std::move(agent_blob);
}

std::optional<std::string> AgentProxy::take_signing_failure() {
    std::lock_guard lock(state_->mutex);
    return std::exchange(state_->signing_failure, std::nullopt);
}

}  // namespace morvex::db

// A connection to the user's SSH agent: OpenSSH's agent protocol over the Unix socket that
// SSH_AUTH_SOCK names (standing in for Pageant). Requests block: run them on the pool for blocking
// work. Messages are framed as a 32-bit big-endian length and that many bytes, the first the type.
// Invariant: no request waits past the connection's deadline, and end() from any thread makes the
// pending request and every later one fail; once a request failed, the connection stays ended.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/result.hpp"

namespace morvex::platform {

namespace agent_message {
inline constexpr std::uint8_t failure = 5;
inline constexpr std::uint8_t request_identities = 11;
inline constexpr std::uint8_t identities_answer = 12;
inline constexpr std::uint8_t sign_request = 13;
inline constexpr std::uint8_t sign_response = 14;
}  // namespace agent_message

// Asks the agent for an RSA signature with SHA-256 ("rsa-sha2-256").
inline constexpr std::uint32_t agent_rsa_sha2_256 = 2;
// The agent protocol's own ceiling for one message.
inline constexpr std::size_t agent_max_message = std::size_t{256} * 1024;

struct AgentIdentity {
    std::string key_blob;  // the public key's SSH wire encoding, as the agent sent it
    std::string comment;   // valid UTF-8
};

class SshAgentConnection {
public:
    using Clock = std::chrono::steady_clock;

    // Connects to `socket_path` (the value of SSH_AUTH_SOCK for the user's agent). Opening never
    // fails: when the agent cannot be reached, the first request fails with the reason.
    static std::shared_ptr<SshAgentConnection> open(const std::string &socket_path, Clock::time_point deadline);
    // The agent named by SSH_AUTH_SOCK ("SSH_AUTH_SOCK is not set" on the first request without it).
    static std::shared_ptr<SshAgentConnection> open_user_agent(Clock::time_point deadline);

    ~SshAgentConnection();
    SshAgentConnection(const SshAgentConnection &) = delete;
    SshAgentConnection &operator=(const SshAgentConnection &) = delete;

    // The identities in the agent's order; an answer of another type is an empty list. A truncated
    // answer or a comment that is not UTF-8 fails.
    Result<std::vector<AgentIdentity>> request_identities();
    // The signature blob (an SSH string's content) for `data` with the key whose blob is given.
    Result<std::string> sign(std::string_view key_blob, std::string_view data, std::uint32_t flags);
    // One message out (its body, type first), one answer back (its body).
    Result<std::string> exchange(std::string_view message);

    // Ends the connection; a request blocked on it returns at once with a failure.
    void end();

private:
    SshAgentConnection(int fd, std::string failure, Clock::time_point deadline);

    Result<void> write_all(std::string_view bytes);
    Result<void> read_exactly(char *into, std::size_t size);
    // Blocks until the socket is ready for `events` (poll's), the deadline passes or end() is called.
    Result<void> wait_ready(short events);
    Result<std::string> fail(std::string reason);

    const int fd_;
    const Clock::time_point deadline_;
    std::atomic<bool> ended_{false};
    std::mutex request_mutex_;  // one request at a time on the stream; guards failure_
    std::string failure_;       // why the connection is unusable; empty while it works
};

}  // namespace morvex::platform

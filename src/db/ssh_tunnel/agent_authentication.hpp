// The authentication method "agent": each identity of the user's SSH agent is offered in the
// agent's order until the server accepts one; the program never sees a private key.
// Invariant: one agent connection per call, ended when the call ends; the error text names only the
// last identity's outcome.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "db/driver.hpp"

namespace morvex::db {

class SshSession;

struct AgentAuthenticationOptions {
    // The agent's socket; the one SSH_AUTH_SOCK names when not given.
    std::optional<std::string> socket_path;
    // After this, every request to the agent fails at once (the tunnel's authentication limit).
    std::chrono::steady_clock::duration limit = std::chrono::seconds(30);
};

Task<void> authenticate_with_agent(SshSession &session, const std::string &user,
                                   AgentAuthenticationOptions options = {});

// The methods the server said can continue after the last refusal, as the SSH layer knows them
// ("{password, publickey}"; "{}" when it named none or closed the session before answering).
std::string render_auth_methods(int methods);
boost::asio::awaitable<std::string> methods_still_available(SshSession &session);

}  // namespace morvex::db

// The agent as libssh sees it during one agent authentication: one end of a socket pair handed to
// the session (ssh_set_agent_socket), the other served on the pool for blocking work (libssh talks
// to its agent with blocking reads, so the serving end must not need a runtime thread). It lists
// only the identity being tried and asks the real agent for RSA signatures with SHA-256.
// Invariant: destroying the proxy ends its serving task and the agent connection without waiting,
// and libssh's blocked read then returns at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ssh_agent.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

class AgentProxy {
public:
    // Fails when no socket pair can be made or the runtime is not running.
    static Result<std::unique_ptr<AgentProxy>> start(std::shared_ptr<platform::SshAgentConnection> agent);
    ~AgentProxy();
    AgentProxy(const AgentProxy &) = delete;
    AgentProxy &operator=(const AgentProxy &) = delete;

    // libssh's end of the pair. The caller hands it to the session, which then owns it (ssh_free
    // closes it); until then the proxy does.
    int release_client_socket();

    // The one identity the next identity request lists: `public_blob` is the key libssh offers and
    // signs for, `agent_blob` the agent's own blob for it (a certificate's, for a certificate
    // identity), which the forwarded signing request names.
    void offer(std::string public_blob, std::string agent_blob);

    // Why the last signing request failed, once; nothing when none failed since the last call.
    std::optional<std::string> take_signing_failure();

    struct State;

private:
    AgentProxy(std::shared_ptr<State> state, int client_fd);

    std::shared_ptr<State> state_;
    int client_fd_;
};

}  // namespace morvex::db

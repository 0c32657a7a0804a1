// Logging a tunnel's SSH session in as the configuration's ssh_user, by exactly one method (password,
// identity file or agent) chosen by ssh_auth_method: no fallback and no second attempt.
// Invariant: the password, the passphrase and the key never reach a log record or an error text;
// every error text is final (the tunnel's opening returns it unchanged).
#pragma once

#include <chrono>

#include "db/driver.hpp"
#include "records/connection_config.hpp"

namespace morvex::db {

class SshSession;

// How long the tunnel's opening gives authentication.
inline constexpr std::chrono::steady_clock::duration ssh_authentication_limit = std::chrono::seconds(30);

// Runs after the host key was accepted. The caller bounds it in time (`limit`, which it also passes
// here) and may abandon it at any co_await; the agent method ends its agent conversation once
// `limit` has passed, so a blocked libssh call returns by then even when the agent never answers.
Task<void> authenticate_session(SshSession &session, const records::ConnectionConfig &config,
                                std::chrono::steady_clock::duration limit = ssh_authentication_limit);

}  // namespace morvex::db

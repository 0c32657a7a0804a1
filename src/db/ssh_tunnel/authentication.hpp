// Logging a tunnel's SSH session in as the configuration's ssh_user, by exactly one method (password,
// identity file or agent) chosen by ssh_auth_method: no fallback and no second attempt.
// Invariant: the password, the passphrase and the key never reach a log record or an error text;
// every error text is final (the tunnel's opening returns it unchanged).
#pragma once

#include "db/driver.hpp"
#include "records/connection_config.hpp"

namespace morvex::db {

class SshSession;

// Runs after the host key was accepted. The caller bounds it in time and may abandon it at any
// co_await (cancellation); nothing it started outlives it then.
Task<void> authenticate_session(SshSession &session, const records::ConnectionConfig &config);

}  // namespace morvex::db

// Asking the server to cancel the statement another session runs, for both PostgreSQL-protocol
// kinds. Invariant: the pid text is read as a whole 32-bit decimal before any statement exists,
// and it reaches the server only as a bound parameter, never inside the statement's text.
#pragma once

#include <string>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"
#include "db/pg_common/script_run.hpp"

namespace morvex::db::pg_common {

// "SELECT pg_cancel_backend($1)" on a connection of `pool`; succeeds whether or not a session
// was signalled. A pid text that is not a 32-bit decimal fails with its parse message, unsent.
Task<void> cancel_query(const Pool &pool, std::string pid);

// The cancel statement of `session` (cancel_statement) on a connection of `pool`; its answer is not
// read, only whether it ran.
Task<void> cancel_server_session(const Pool &pool, ServerSessionId session);

}  // namespace morvex::db::pg_common

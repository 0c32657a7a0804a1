// Asking the server to cancel the statement run another session was seen running. Invariant: the
// pid text is read as a whole 32-bit decimal before any statement exists; pid and start reach the
// server only as bound parameters, and one statement both finds the run and signals it, so no
// check and cancel of two round trips can hit a run started in between.
#pragma once

#include <optional>
#include <string>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"
#include "db/pg_common/script_run.hpp"

namespace morvex::db::pg_common {

inline constexpr const char *cancel_run_query =
    "SELECT pg_cancel_backend(pid) FROM pg_stat_activity WHERE pid = $1 AND query_start = $2 AND state = 'active'";

// cancel_run_query on a connection of `pool` for the run of `pid` that started at `query_start` (the
// listing's text) and still runs; changed_statement_message when no such run was signalled (it
// ended, or none is named): a backend between statements ignores a cancel, so it is not signalled. A pid text that is not a 32-bit decimal fails with its parse message, unsent.
Task<void> cancel_query(const Pool &pool, std::string pid, std::optional<std::string> query_start);

// The cancel statement of `session` (cancel_statement) on a connection of `pool`; its answer is not
// read, only whether it ran.
Task<void> cancel_server_session(const Pool &pool, ServerSessionId session);

}  // namespace morvex::db::pg_common

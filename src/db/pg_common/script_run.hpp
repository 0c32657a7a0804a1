// pg_common::execute_script: a PostgreSQL-family script run on one pooled connection, through the
// shared cancellable runner: the COPY refusal, the server session recorded for a cancellable run,
// the server-side cancel (PostgreSQL: libpq's cancel request, then the session's end from a
// connection of its own; CockroachDB: its cancel statement over another connection of the same
// pool), ROLLBACK, and the client's own transaction status as the last word on whether a
// transaction was left open.
// Invariant: the cancel never goes over the run's own connection, and a run without a session kind
// sends neither a session query nor a cancel.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/connection.hpp"
#include "db/pg_common/pool.hpp"
#include "records/query_results.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

// Which server session a cancellable run records, so that a cancel can name it.
enum class PgSessionKind { Postgres, Cockroach };

struct BackendPid {
    std::int32_t pid = 0;
};
struct SessionId {
    std::string id;
};
using ServerSessionId = std::variant<BackendPid, SessionId>;

// PostgreSQL's goes over the extended protocol, CockroachDB's over the simple one.
inline constexpr const char *postgres_session_query = "SELECT pg_backend_pid()";
inline constexpr const char *cockroach_session_query = "SHOW session_id";

// A statement with its values bound as $1 ...
struct BoundStatement {
    std::string sql;
    Parameters params;
};

// The statement that asks the server to cancel what runs in `session`.
BoundStatement cancel_statement(const ServerSessionId &session);

// Reads the session of `kind` on `connection`; the client's error when the query fails, returns no
// row or a value of another type.
boost::asio::awaitable<Result<ServerSessionId>> read_server_session(Connection &connection, PgSessionKind kind);

// Sends the cancel statement of `session` on a connection of `pool` (waiting for a free one when
// all are busy); nothing without a session. Its outcome is never looked at.
boost::asio::awaitable<void> cancel_running_statement(Pool pool, std::optional<ServerSessionId> session);

// The whole run: the statements of `sql` on one connection of `pool`; the last one's result, or
// the client's error, or "Query cancelled" once `token` fired. Without `session_kind` the run
// cannot be cancelled inside a statement. `server` is the kind that runs it: only PostgreSQL's
// sessions get the check of session_check.hpp after the run (CockroachDB's pg_settings tells no
// source).
boost::asio::awaitable<Result<records::QueryResult>> execute_script(Pool pool, std::string sql,
                                                                    runtime::CancellationToken token,
                                                                    std::optional<PgSessionKind> session_kind,
                                                                    PgSessionKind server);

}  // namespace morvex::db::pg_common

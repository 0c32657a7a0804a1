// CockroachDB's sessions for the activity view, and stopping what one of them runs. Its
// pg_stat_activity is empty, so the sessions come from SHOW CLUSTER SESSIONS, each named by its
// session id (32 hexadecimal digits, a 128-bit number), and a cancel stops the statements that session
// runs with CANCEL QUERIES.
// Invariant: a session id reaches the server only as a bound parameter, and only when it is
// hexadecimal digits; the rows map as PostgreSQL's do, so no value fails a row.
#pragma once

#include <string>
#include <vector>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::cockroachdb {

// Every session of the cluster, newest statement first, the listing's own included (no statement
// of one round trip names the session it runs in). A session runs a statement ("active") when its
// active_queries is not empty; its query is then those statements, else its last one. The sessions
// name no database.
inline constexpr const char *server_activity_query =
    "SELECT session_id AS pid, user_name AS usename, '' AS datname, CASE WHEN COALESCE(active_queries, '') = '' "
    "THEN 'idle' ELSE 'active' END AS state, COALESCE(NULLIF(active_queries, ''), last_active_query, '') AS query, "
    "EXTRACT(EPOCH FROM (now() - active_query_start)) * 1000 AS duration_ms, client_address AS client_addr FROM "
    "[SHOW CLUSTER SESSIONS] ORDER BY active_query_start DESC NULLS LAST";

inline constexpr const char *invalid_session_id_message =
    "Invalid session id: a CockroachDB session is named by hexadecimal digits, as the session list shows it.";

// On a connection of `pool`, every row at once; the client's error when the statement fails.
Task<std::vector<records::SessionInfo>> get_server_activity(const pg_common::Pool &pool);

// Asks the cluster to cancel the statements the session `session_id` runs; succeeds whether or not
// it ran any. An id that is not one or more ASCII hexadecimal digits fails with
// invalid_session_id_message, nothing sent.
Task<void> cancel_session_statements(const pg_common::Pool &pool, std::string session_id);

}  // namespace morvex::db::cockroachdb

// The server's sessions as the monitoring view lists them, shared by both PostgreSQL-protocol
// kinds: every session with a state but the one that runs the listing, newest statement first.
// query_start is the server's own text of the start (microseconds, in the pool's fixed DateStyle and
// TimeZone), read back unchanged by the cancel that names it.
// Invariant: no value fails a row and no row is dropped: what cannot be read is the empty text, or
// no duration.
#pragma once

#include <vector>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::pg_common {

inline constexpr const char *server_activity_query =
    "SELECT pid, usename, datname, state, query, EXTRACT(EPOCH FROM (now() - query_start)) * 1000 as duration_ms, "
    "client_addr::text, query_start::text AS query_start FROM pg_stat_activity WHERE state IS NOT NULL AND pid <> pg_backend_pid() ORDER BY "
    "query_start DESC NULLS LAST";

// On a connection of `pool`, every row at once; the client's error when the statement fails.
Task<std::vector<records::SessionInfo>> get_server_activity(const Pool &pool);

records::SessionInfo session_info_from_pg_row(const Rows &rows, int row);

}  // namespace morvex::db::pg_common

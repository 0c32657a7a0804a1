// The server's lock table as the monitoring view lists it, the same statement and mapping for both
// PostgreSQL-protocol kinds: locks still waited for first, then by session. Invariant: a row is
// never dropped: a lock without a session (a prepared transaction's) has an empty pid and empty texts.
#pragma once

#include <vector>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::pg_common {

inline constexpr const char *locks_query =
    "SELECT l.pid, l.locktype, COALESCE(c.relname, '') AS relation, l.mode, l.granted, COALESCE(d.datname, '') AS "
    "database, COALESCE(a.usename, '') AS username, COALESCE(a.state, '') AS state, COALESCE(a.query, '') AS query, "
    "EXTRACT(EPOCH FROM (now() - a.query_start)) * 1000 AS duration_ms FROM pg_locks l LEFT JOIN pg_class c ON "
    "l.relation = c.oid LEFT JOIN pg_stat_activity a ON l.pid = a.pid LEFT JOIN pg_database d ON l.database = d.oid "
    "ORDER BY l.granted, l.pid";

// On a connection of `pool`, every row at once; the client's error when the statement fails.
Task<std::vector<records::LockInfo>> get_locks(const Pool &pool);

records::LockInfo lock_info_from_pg_row(const Rows &rows, int row);

}  // namespace morvex::db::pg_common

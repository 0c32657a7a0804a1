// The database snapshot of the PostgreSQL-family drivers: the server-wide session counts, the
// connection database's cumulative counters (PostgreSQL only) and the server's clock, each one
// statement on a connection of the main pool borrowed for it.
// Invariant: the clock is the server's, never the client's, so that two snapshots of one server
// give rates however the client's clock differs; a failed statement fails the whole snapshot.
#pragma once

#include <string>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"
#include "records/server_results.hpp"

namespace morvex::db::pg_common {

enum class DatabaseCounters {
    Read,  // from pg_stat_database (0 when it has no row for the database)
    Zero,  // not sent for: CockroachDB keeps none of them
};

Task<records::DatabaseStats> database_snapshot(const Pool &pool, DatabaseCounters counters);

// The first row of a statement that always gives one (aggregates); none is a failure.
Task<Rows> fetch_one(const Pool &pool, std::string sql, Parameters params = {});

}  // namespace morvex::db::pg_common

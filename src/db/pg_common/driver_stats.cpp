// PgDriver's database snapshot as PostgreSQL gives it, on the monitoring pool (on the default
// database, so its counters are those of the connection's own database). Invariant: CockroachDB overrides it with its reduced form; a
// table's figures are each kind's own.
#include "db/pg_common/driver.hpp"
#include "db/pg_common/stats.hpp"

namespace morvex::db::pg_common {

Task<records::DatabaseStats> PgDriver::get_database_stats() {
    return database_snapshot(monitoring_pool_, DatabaseCounters::Read);
}

}  // namespace morvex::db::pg_common

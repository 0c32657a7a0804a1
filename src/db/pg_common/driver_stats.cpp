// PgDriver's database snapshot as PostgreSQL gives it and the statement statistics, on the
// monitoring pool (on the default database, so its counters are those of the connection's own
// database). Invariant: CockroachDB overrides both with its reduced forms; a table's figures are each
// kind's own.
#include "db/pg_common/driver.hpp"
#include "db/pg_common/query_stats.hpp"
#include "db/pg_common/stats.hpp"

namespace morvex::db::pg_common {

Task<records::DatabaseStats> PgDriver::get_database_stats() {
    return database_snapshot(monitoring_pool_, DatabaseCounters::Read);
}

Task<records::QueryStats> PgDriver::get_query_stats() { return pg_common::get_query_stats(monitoring_pool_); }

}  // namespace morvex::db::pg_common

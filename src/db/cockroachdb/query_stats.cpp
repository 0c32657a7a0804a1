/*
 * Completes with a constant record whose list is empty, so callers receive the explanation as a
 * successful result, not an error.
 */
#include "db/cockroachdb/query_stats.hpp"

namespace morvex::db::cockroachdb {

Task<records::QueryStats> get_query_stats() {
    co_return records::QueryStats{
        false,
        records::QueryStatsKind::EngineUnsupported,
        "Query statistics (pg_stat_statements) are not available in CockroachDB. Use the CockroachDB Admin UI for "
        "query insights.",
        {}};
}

}  // namespace morvex::db::cockroachdb

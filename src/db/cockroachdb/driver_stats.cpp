// CockroachDbDriver's statistics: a table's figures on the pool of its database, the database
// snapshot without the counters CockroachDB does not keep, the query statistics as a fixed answer.
// Invariant: the query statistics send nothing.
#include "db/cockroachdb/driver.hpp"
#include "db/cockroachdb/query_stats.hpp"
#include "db/cockroachdb/table_stats.hpp"
#include "db/pg_common/stats.hpp"

namespace morvex::db::cockroachdb {

Task<records::QueryStats> CockroachDbDriver::get_query_stats() { return cockroachdb::get_query_stats(); }

Task<records::DatabaseStats> CockroachDbDriver::get_database_stats() {
    return pg_common::database_snapshot(monitoring_pool(), pg_common::DatabaseCounters::Zero);
}

Task<records::TableStats> CockroachDbDriver::get_table_stats(const std::string &database, const std::string &schema,
                                                             const std::string &table) {
    return on_database(database, [schema, table](const pg_common::Pool &pool) {
        return cockroachdb::get_table_stats(pool, schema, table);
    });
}

}  // namespace morvex::db::cockroachdb

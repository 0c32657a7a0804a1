// TiDbDriver's database snapshot (commit counters only) and query statistics, on the monitoring
// pool. Invariant: table figures are the MySQL-family frame's.
#include "db/mysql_common/database_stats.hpp"
#include "db/tidb/driver.hpp"
#include "db/tidb/query_stats.hpp"

namespace morvex::db::tidb {

Task<records::DatabaseStats> TiDbDriver::get_database_stats() {
    return mysql_common::get_database_stats(*this, monitoring_pool(), mysql_common::StatusCounters::commits_only);
}

Task<records::QueryStats> TiDbDriver::get_query_stats() { return tidb::get_query_stats(monitoring_pool()); }

}  // namespace morvex::db::tidb

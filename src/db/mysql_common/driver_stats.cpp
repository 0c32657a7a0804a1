// The MySQL-family driver's statistics and query statistics: a table's on the driver's pool, the
// server's on the monitoring pool. Invariant: the database qualifies a table (the
// schema argument is not used), and TiDB overrides the database sample's counters and the query
// statistics with its own.
#include "db/mysql_common/database_stats.hpp"
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/query_stats.hpp"
#include "db/mysql_common/table_stats.hpp"

namespace morvex::db::mysql_common {

Task<records::TableStats> MySqlFamilyDriver::get_table_stats(const std::string &database, const std::string &,
                                                             const std::string &table) {
    return mysql_common::get_table_stats(pool_, database, table, takes_read_only_transactions());
}

Task<records::DatabaseStats> MySqlFamilyDriver::get_database_stats() {
    return mysql_common::get_database_stats(*this, monitoring_pool_, StatusCounters::commits_and_innodb);
}

Task<records::QueryStats> MySqlFamilyDriver::get_query_stats() {
    return mysql_common::get_query_stats(monitoring_pool_);
}

}  // namespace morvex::db::mysql_common

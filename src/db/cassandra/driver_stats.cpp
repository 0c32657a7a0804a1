// CassandraDriver's statistics, fixed answers that read nothing: a table's figures unknown, an empty
// database snapshot, query statistics marked unsupported. Invariant: these answers send nothing.
#include <fmt/format.h>

#include "db/cassandra/driver.hpp"

namespace morvex::db::cassandra {

Task<records::TableStats> CassandraDriver::get_table_stats(const std::string &database, const std::string &,
                                                           const std::string &table) {
    records::TableStats stats;
    stats.table_name = fmt::format("{}.{}", database, table);
    stats.row_count = -1;
    stats.total_size = "N/A";
    stats.index_size = "N/A";
    stats.data_size = "N/A";
    co_return stats;
}

Task<records::DatabaseStats> CassandraDriver::get_database_stats() { co_return records::DatabaseStats{}; }

Task<records::QueryStats> CassandraDriver::get_query_stats() {
    records::QueryStats stats;
    stats.available = false;
    stats.kind = records::QueryStatsKind::EngineUnsupported;
    stats.message = "Query statistics are not available for Cassandra/ScyllaDB";
    co_return stats;
}

}  // namespace morvex::db::cassandra

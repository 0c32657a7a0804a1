#include "db/tidb/driver.hpp"

#include "db/mysql_common/database_stats.hpp"
#include "db/mysql_common/export_stream.hpp"
#include "db/tidb/explain.hpp"
#include "db/tidb/locks.hpp"
#include "db/tidb/query_stats.hpp"

namespace morvex::db::tidb {

Task<SharedDriver> TiDbDriver::connect(const records::ConnectionConfig &config) {
    return mysql_common::connect_driver<TiDbDriver>(config, tidb_without_tls);
}

Task<records::ExplainResult> TiDbDriver::explain_query(const std::string & /*database*/, const std::string &sql) {
    return tidb::explain_query(pool(), sql);
}

Task<std::vector<records::FunctionInfo>> TiDbDriver::list_functions(const std::string &, const std::string &) {
    co_return std::vector<records::FunctionInfo>{};
}

Task<std::vector<records::TriggerInfo>> TiDbDriver::list_triggers(const std::string &, const std::string &,
                                                                  const std::string &) {
    co_return std::vector<records::TriggerInfo>{};
}

Task<records::DatabaseStats> TiDbDriver::get_database_stats() {
    return mysql_common::get_database_stats(*this, monitoring_pool(), mysql_common::StatusCounters::commits_only);
}

Task<records::QueryStats> TiDbDriver::get_query_stats() { return tidb::get_query_stats(monitoring_pool()); }
Task<std::vector<records::LockInfo>> TiDbDriver::get_locks() { return tidb::get_locks(monitoring_pool()); }

Task<void> TiDbDriver::stream_query(const std::string &database, const std::string &sql, ExportSink &sink) {
    return mysql_common::stream_query(pool(), database, sql, sink, false);
}

Task<void> TiDbDriver::stream_table_rows(const TableRowsRequest &request, ExportSink &sink) {
    return mysql_common::stream_table(pool(), request, sink, false);
}

}  // namespace morvex::db::tidb

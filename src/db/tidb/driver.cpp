#include "db/tidb/driver.hpp"

#include "db/mysql_common/export_stream.hpp"

namespace morvex::db::tidb {

Task<SharedDriver> TiDbDriver::connect(const records::ConnectionConfig &config) {
    return mysql_common::connect_driver<TiDbDriver>(config, tidb_without_tls);
}

Task<void> TiDbDriver::stream_query(const std::string &database, const std::string &sql, ExportSink &sink) {
    return mysql_common::stream_query(pool(), database, sql, sink, false);
}

}  // namespace morvex::db::tidb

// TiDbDriver's export streams: the MySQL-family bodies in plain transactions, never committed, since
// TiDB takes START TRANSACTION READ ONLY only with its no-op functions switched on. Invariant: the
// rows are those the family's stream reads.
#include "db/mysql_common/export_stream.hpp"
#include "db/tidb/driver.hpp"

namespace morvex::db::tidb {

Task<void> TiDbDriver::stream_query(const std::string &database, const std::string &sql, ExportSink &sink) {
    return mysql_common::stream_query(pool(), database, sql, sink, false);
}

Task<void> TiDbDriver::stream_table_rows(const TableRowsRequest &request, ExportSink &sink) {
    return mysql_common::stream_table(pool(), request, sink, false);
}

}  // namespace morvex::db::tidb

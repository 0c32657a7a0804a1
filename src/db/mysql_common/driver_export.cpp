// MySqlFamilyDriver's export streams: the bodies the three kinds share, on sessions opened as the
// driver opens its own. Invariant: both export streams' transactions are declared read-only here; a
// kind whose server cannot run them that way overrides the two streams and nothing else.
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/export_stream.hpp"

namespace morvex::db::mysql_common {

Task<void> MySqlFamilyDriver::stream_query(const std::string &database, const std::string &sql, ExportSink &sink) {
    return mysql_common::stream_query(pool_, database, sql, sink, true);
}

Task<void> MySqlFamilyDriver::stream_table_rows(const TableRowsRequest &request, ExportSink &sink) {
    return mysql_common::stream_table(pool_, request, sink, true);
}

}  // namespace morvex::db::mysql_common

// MySqlFamilyDriver's writes of user data and its export streams: the bodies the three kinds share,
// on the driver's pool (the exports on sessions opened as it opens its own). Invariant: both export
// streams' transactions are declared read-only here; a kind whose server cannot run them that way
// overrides the two streams and nothing else.
#include "db/mysql_common/changes.hpp"
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/export_stream.hpp"
#include "db/mysql_common/import.hpp"

namespace morvex::db::mysql_common {

Task<void> MySqlFamilyDriver::apply_changes(const records::DataChanges &changes) {
    return mysql_common::apply_changes(pool_, changes);
}

Task<std::uint64_t> MySqlFamilyDriver::import_data(const std::string &database, const std::string &schema,
                                                   const std::string &table, const std::vector<std::string> &columns,
                                                   const records::ImportRows &rows) {
    return mysql_common::import_data(pool_, database, schema, table, columns, rows);
}

Task<void> MySqlFamilyDriver::stream_query(const std::string &database, const std::string &sql, ExportSink &sink) {
    return mysql_common::stream_query(pool_, database, sql, sink, true);
}

Task<void> MySqlFamilyDriver::stream_table_rows(const TableRowsRequest &request, ExportSink &sink) {
    return mysql_common::stream_table(pool_, request, sink, true);
}

}  // namespace morvex::db::mysql_common

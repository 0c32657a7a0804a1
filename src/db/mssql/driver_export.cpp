// MssqlDriver's export stream: on a client of its own, so an export never waits for the shared
// client and the connection's other operations go on while it runs.
#include "db/mssql/driver.hpp"
#include "db/mssql/export_stream.hpp"

namespace morvex::db::mssql {

Task<void> MssqlDriver::stream_query(const std::string &database, const std::string &sql, ExportSink &sink) {
    return mssql_stream_query(config_, connector_, database, sql, sink);
}

}  // namespace morvex::db::mssql

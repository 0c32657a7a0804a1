// PgDriver's export streams of a query and of a table: the pool of the requested database, then the
// body both kinds share.
// Invariant: the pool's failure comes before anything in the SQL text is looked at.
#include "db/pg_common/driver.hpp"
#include "db/pg_common/export_stream.hpp"

namespace morvex::db::pg_common {

Task<void> PgDriver::stream_query(const std::string &database, const std::string &sql, ExportSink &sink) {
    return on_database(database, [sql, &sink, server = kind_.session](const Pool &pool) {
        return pg_common::stream_query(pool, sql, sink, server);
    });
}

Task<void> PgDriver::stream_table_rows(const TableRowsRequest &request, ExportSink &sink) {
    return on_database(request.database, [&request, &sink, server = kind_.session](const Pool &pool) {
        return pg_common::stream_table(pool, request, sink, server);
    });
}

}  // namespace morvex::db::pg_common

// PgDriver's export stream: the pool of the requested database, then the body both kinds share.
// Invariant: the pool's failure comes before anything in the SQL text is looked at.
#include "db/pg_common/driver.hpp"
#include "db/pg_common/export_stream.hpp"

namespace morvex::db::pg_common {

Task<void> PgDriver::stream_query(const std::string &database, const std::string &sql, ExportSink &sink) {
    return on_database(database, [sql, &sink](const Pool &pool) { return pg_common::stream_query(pool, sql, sink); });
}

}  // namespace morvex::db::pg_common

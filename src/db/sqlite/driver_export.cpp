// SqliteDriver's export stream: one query re-run read-only on a pooled connection. Invariant: a
// connection the export left changed is closed, never handed to another operation.
#include "db/sqlite/driver.hpp"

#include "db/sqlite/execute.hpp"
#include "db/sqlite/export_stream.hpp"
#include "db/stream.hpp"

namespace morvex::db::sqlite {

Task<void> SqliteDriver::stream_query(const std::string &, const std::string &sql, ExportSink &sink) {
    auto statement = single_export_query(sql, util::sql::SqlDialect::Sqlite, row_returning_by_keyword);
    if (!statement) co_return std::move(statement).error();
    auto lease = co_await pool_.acquire();
    if (!lease) co_return std::move(lease).error();
    auto connection = std::move(lease).value();
    auto outcome = co_await stream_statement(*connection, std::move(statement).value(), sink);
    // A connection left in read-only mode, or changed otherwise, must never serve another operation.
    if (!outcome.keep_connection) connection.mark_for_close();
    co_return std::move(outcome.result);
}

}  // namespace morvex::db::sqlite

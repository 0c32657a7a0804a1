// PgDriver's query console: the script runs on the pool of the database the caller names, through
// the shared runner. Invariant: only the cancellable run records its session, so only it can be
// cancelled; the other holds a token nothing else has.
#include "db/pg_common/driver.hpp"
#include "db/pg_common/script_run.hpp"

namespace morvex::db::pg_common {

Task<records::QueryResult> PgDriver::execute_query(const std::string &database, const std::string &sql) {
    // Nothing else holds this token: the run is never cancelled and records no session.
    return run_script(database, sql, runtime::CancellationToken{}, std::nullopt);
}

Task<records::QueryResult> PgDriver::execute_query_cancellable(const std::string &database, const std::string &sql,
                                                               runtime::CancellationToken token) {
    return run_script(database, sql, std::move(token), kind_.session);
}

Task<records::QueryResult> PgDriver::run_script(std::string database, std::string sql, runtime::CancellationToken token,
                                                std::optional<PgSessionKind> session) {
    auto pool = co_await pool_for_database(database);
    if (!pool) co_return std::move(pool).error();
    auto running = execute_script(std::move(pool).value(), std::move(sql), std::move(token), session, kind_.session);
    co_return co_await std::move(running);
}

}  // namespace morvex::db::pg_common

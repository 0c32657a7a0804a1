// SqliteDriver's console runs, through the shared cancellable script runner with SQLite's pieces.
// Invariant: one pooled connection per run, taken and given back by the runner.
#include "db/sqlite/driver.hpp"

#include "db/script_runner.hpp"

namespace morvex::db::sqlite {

namespace {

Task<records::QueryResult> run_script(const Pool &pool, std::string sql,
                                      std::optional<runtime::CancellationToken> token) {
    ScriptRun run(token);
    // Without a request token nothing can cancel the run; it still needs a token to look at.
    auto effective = token.value_or(runtime::CancellationToken{});
    co_return co_await run_script_cancellable(std::move(run), pool, std::move(sql), std::move(effective));
}

}  // namespace

Task<records::QueryResult> SqliteDriver::execute_query(const std::string &, const std::string &sql) {
    return run_script(pool_, sql, std::nullopt);
}

Task<records::QueryResult> SqliteDriver::execute_query_cancellable(const std::string &, const std::string &sql,
                                                                   runtime::CancellationToken token) {
    return run_script(pool_, sql, std::move(token));
}

}  // namespace morvex::db::sqlite

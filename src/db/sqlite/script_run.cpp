/*
 * Carries out the steps of one script run, with the engine work handed to the connection through
 * its run method. State passes between steps in members: prepare stores the session state, execute
 * stores the file-bound flag, and changes_session weighs both, so it has to come after them.
 * finish_work undoes the watch that prepare set up.
 */
#include "db/sqlite/script_run.hpp"

#include <sqlite3.h>

#include "db/sqlite/execute.hpp"
#include "db/sqlite/pragma_guard.hpp"

namespace morvex::db::sqlite {
Result<void> ScriptRun::refuse(const Statements &statements) const { return refuse_process_wide_pragmas(statements); }

boost::asio::awaitable<Result<void>> ScriptRun::prepare(Connection &connection, const Statements &) {
    auto before = co_await session_state_of(connection);
    // Failing here leaves no watch installed, as that step comes last.
    if (!before) co_return std::move(before).error();
    before_ = std::move(before).value();
    if (!watched_) co_return runtime::ok();
    co_return co_await connection.watch(*watched_);
}

boost::asio::awaitable<Result<records::QueryResult>> ScriptRun::execute(Connection &connection,
                                                                        const Statements &statements,
                                                                        runtime::CancellationToken token,
                                                                        std::chrono::steady_clock::time_point start) {
    // The call borrows statements and token: run() resumes only after it has returned.
    auto run_all = [this, &statements, &token, start, &lock_wait = connection.lock_wait()](sqlite3 *db) {
        // The guard lives only inside this call, so it is removed before run() hands back the
        // result.
        PragmaGuard guard(db, lock_wait);
        auto result = execute_statements(db, statements, token, start);
        // Copied out while the guard still exists, since the flag is the guard's own member.
        file_bound_setting_assigned_ = guard.file_bound_setting_assigned();
        return result;
    };
    co_return co_await connection.run(std::move(run_all));
}

boost::asio::awaitable<bool> ScriptRun::finish_work(Connection &connection) {
    if (!watched_) co_return true;
    auto removed = co_await connection.unwatch();
    co_return removed.ok();
}

boost::asio::awaitable<Result<void>> ScriptRun::rollback(Connection &connection) {
    auto roll_back = [](sqlite3 *db) { return execute_plain(db, "ROLLBACK"); };
    auto rolled_back = co_await connection.run(std::move(roll_back));
    // Nothing was open: the script's own COMMIT or failure already ended it.
    if (!rolled_back && rolled_back.message().find("no transaction is active") != std::string::npos) {
        co_return runtime::ok();
    }
    // Other failures go back to the caller, as the transaction may still be open.
    co_return rolled_back;
}

boost::asio::awaitable<bool> ScriptRun::in_transaction(Connection &connection) {
    // Autocommit is off, and the call returns 0, between a BEGIN and its COMMIT or ROLLBACK.
    auto status = [](sqlite3 *db) { return sqlite3_get_autocommit(db) == 0; };
    auto open = co_await connection.run(std::move(status));
    // A status that could not be read counts as an open transaction.
    co_return !open || *open;
}

boost::asio::awaitable<bool> ScriptRun::changes_session(Connection &connection, const Statements &) {
    auto after = co_await session_state_of(connection);
    // An unreadable state counts as changed, and the flag covers a setting that the two readings
    // leave out.
    co_return !after || file_bound_setting_assigned_ || session_changed(before_, *after);
}

}  // namespace morvex::db::sqlite

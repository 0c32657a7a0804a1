// The SQLite pieces of the cancellable script runner: one run's steps (progress handler while a
// token is watched, ROLLBACK, the engine's own transaction status, the session state read before
// and after, the PRAGMA guard while the statements run). Invariant: a run that installed the progress handler removes it before the
// connection can go back to the pool, or the connection is closed.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "db/script_runner.hpp"
#include "db/sqlite/connection.hpp"
#include "db/sqlite/pool.hpp"
#include "db/sqlite/session_state.hpp"

namespace morvex::db::sqlite {

class ScriptRun : public NoExtraSteps<Connection> {
public:
    using PoolFamily = sqlite::PoolFamily;
    static constexpr util::sql::SqlDialect dialect = util::sql::SqlDialect::Sqlite;
    static constexpr bool empty_script_succeeds = true;
    static constexpr bool closes_after_cancel = false;

    // With a token the run is cancellable inside a statement; without one it only stops between
    // statements, which nothing can ask it to do.
    explicit ScriptRun(std::optional<runtime::CancellationToken> watched) : watched_(std::move(watched)) {}

    // A script that assigns a setting of the whole process.
    Result<void> refuse(const Statements &statements) const;
    // Reads the session state the run starts from, then watches the token.
    boost::asio::awaitable<Result<void>> prepare(Connection &connection, const Statements &statements);
    boost::asio::awaitable<Result<records::QueryResult>> execute(Connection &connection, const Statements &statements,
                                                                 runtime::CancellationToken token,
                                                                 std::chrono::steady_clock::time_point start);
    boost::asio::awaitable<bool> finish_work(Connection &connection);
    boost::asio::awaitable<Result<void>> rollback(Connection &connection);
    boost::asio::awaitable<bool> in_transaction(Connection &connection);
    // Read from the connection, whatever the statements looked like: a PRAGMA that only reads
    // changes nothing, a trigger made as temp.name does.
    boost::asio::awaitable<bool> changes_session(Connection &connection, const Statements &statements);

private:
    std::optional<runtime::CancellationToken> watched_;
    SessionState before_;
    // Set on the connection's worker while the statements run, read after they ended.
    bool file_bound_setting_assigned_ = false;
};

}  // namespace morvex::db::sqlite

// run_script_cancellable: the family-independent frame of a query console run on one pooled
// connection, with cancel rounds, roll-back and closing decisions; each SQL family plugs in through
// ScriptFamily. Invariant: a connection goes back to its pool only once the statement work has ended
// and no open transaction (by the text or the client's own status) or changed session remains on it;
// a connection whose work was abandoned stays with that work until it ends and is then closed.
#pragma once

#include <chrono>
#include <concepts>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/cancel.hpp"
#include "db/connection_pool.hpp"
#include "records/query_results.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/result.hpp"
#include "util/query_result.hpp"
#include "util/sql/checks.hpp"
#include "util/sql/dialect.hpp"
#include "util/sql/statements.hpp"

namespace morvex::db {

using Statements = std::vector<std::string>;

inline constexpr const char *query_is_empty_message = "Query is empty";
inline constexpr const char *transaction_left_open_message =
    "The script left a transaction open; it was rolled back. Include COMMIT (or ROLLBACK) in the same run.";
inline constexpr const char *autocommit_left_uncommitted_message =
    "The script turned autocommit off and left its changes uncommitted; they were rolled back. Include COMMIT "
    "in the same run.";
inline constexpr const char *statement_not_stopped_message =
    "The statement could not be stopped: it may still be running in the database, and its changes may still be "
    "committed.";
inline constexpr const char *session_state_notice =
    "This script changed session state (SET, temporary tables, ...). That only applied to this run: the "
    "connection was closed afterwards so it doesn't affect later queries.";

// What one family's run supplies. A value of it lives for one run and may keep what the run learns
// (the server session id, the database it switched from).
//   dialect                    how the script is split
//   empty_script_succeeds      no statements: an empty result instead of "Query is empty"
//   closes_after_cancel        a cancelled run's connection is closed instead of returned
//   refuse                     a script the family will not run, before a connection is taken
//   read_session_id, prepare   steps before the statements, not raced against the token
//   execute                    the statement executor: every statement in order, the token checked
//                              before each, the last one's result sets kept; it must stop promptly
//                              when cancelled per operation
//   cancel_running_statement   asks the server, without the run's connection, to stop the statement
//   end_running_statement      the last resort when that failed: ends the statement's session from
//                              a connection of its own; true once the server confirmed it ends
//   finish_work                clean-up right after the statements; false: close the connection
//   left_uncommitted           the script turned autocommit off and left changes behind
//   changes_session            the script changed state that lives on the connection (closed then);
//                              asked after the roll-back, so it may read the connection itself
//   rollback                   sends ROLLBACK; a failure the family knows to be harmless is success
//   left_behind                what the roll-back could not end and outlives the connection (a
//                              prepared XA branch): the answer, whatever else the run did
//   in_transaction             the client's own transaction status (unknown counts as open)
//   restore                    puts back what preparing changed; false: close the connection
template <class R>
concept ScriptFamily = ConnectionFamily<typename R::PoolFamily> &&
    requires(R &run, typename R::PoolFamily::Connection &connection, const Statements &statements,
             runtime::CancellationToken token, std::chrono::steady_clock::time_point start) {
    { R::dialect } -> std::convertible_to<util::sql::SqlDialect>;
    { R::empty_script_succeeds } -> std::convertible_to<bool>;
    { R::closes_after_cancel } -> std::convertible_to<bool>;
    { run.refuse(statements) } -> std::same_as<Result<void>>;
    { run.read_session_id(connection) } -> std::same_as<boost::asio::awaitable<Result<void>>>;
    { run.prepare(connection, statements) } -> std::same_as<boost::asio::awaitable<Result<void>>>;
    {
        run.execute(connection, statements, token, start)
        } -> std::same_as<boost::asio::awaitable<Result<records::QueryResult>>>;
    { run.cancel_running_statement() } -> std::same_as<boost::asio::awaitable<void>>;
    { run.end_running_statement() } -> std::same_as<boost::asio::awaitable<bool>>;
    { run.finish_work(connection) } -> std::same_as<boost::asio::awaitable<bool>>;
    { run.left_uncommitted(statements) } -> std::same_as<bool>;
    { run.changes_session(connection, statements) } -> std::same_as<boost::asio::awaitable<bool>>;
    { run.rollback(connection) } -> std::same_as<boost::asio::awaitable<Result<void>>>;
    { run.left_behind() } -> std::same_as<std::optional<std::string>>;
    { run.in_transaction(connection) } -> std::same_as<boost::asio::awaitable<bool>>;
    { run.restore(connection) } -> std::same_as<boost::asio::awaitable<bool>>;
};

// The steps most families leave out; a family's run derives from it and hides what it does itself.
template <class Connection>
struct NoExtraSteps {
    Result<void> refuse(const Statements &) const { return runtime::ok(); }
    boost::asio::awaitable<Result<void>> read_session_id(Connection &) { co_return runtime::ok(); }
    boost::asio::awaitable<Result<void>> prepare(Connection &, const Statements &) { co_return runtime::ok(); }
    boost::asio::awaitable<void> cancel_running_statement() { co_return; }
    boost::asio::awaitable<bool> end_running_statement() { co_return false; }
    boost::asio::awaitable<bool> finish_work(Connection &) { co_return true; }
    bool left_uncommitted(const Statements &) const { return false; }
    boost::asio::awaitable<bool> changes_session(Connection &, const Statements &statements) const {
        co_return util::sql::changes_session_state(statements);
    }
    boost::asio::awaitable<bool> restore(Connection &) { co_return true; }
    std::optional<std::string> left_behind() const { return std::nullopt; }
};

namespace detail {

// What one run owns, shared with its statement work: work that the runner abandons keeps the
// family, the statements and the connection until it ends, and the connection is then closed.
template <ScriptFamily R>
struct RunState {
    RunState(R family, Statements statements) : family(std::move(family)), statements(std::move(statements)) {}
    R family;
    const Statements statements;
    PooledConnection<typename R::PoolFamily> connection;
};

template <ScriptFamily R>
boost::asio::awaitable<Result<records::QueryResult>> execute_owning(std::shared_ptr<RunState<R>> run,
                                                                    runtime::CancellationToken token,
                                                                    std::chrono::steady_clock::time_point start) {
    co_return co_await run->family.execute(*run->connection, run->statements, std::move(token), start);
}

// A failed ROLLBACK is not reported; the connection just cannot be trusted any more.
template <ScriptFamily R>
boost::asio::awaitable<void> roll_back(R &family, PooledConnection<typename R::PoolFamily> &connection) {
    auto rolled_back = co_await family.rollback(*connection);
    if (!rolled_back) connection.mark_for_close();
}

// After the statement work ended: roll back what the script left open, decide between its outcome
// and "Query cancelled" (given only for work that failed once the token had fired), and mark the
// connection for closing where it cannot be handed on.
template <ScriptFamily R>
boost::asio::awaitable<Result<records::QueryResult>> settle(R &family,
                                                            PooledConnection<typename R::PoolFamily> &connection,
                                                            const Statements &statements,
                                                            const runtime::CancellationToken &token,
                                                            Result<records::QueryResult> result) {
    using util::sql::TransactionState;
    if (!co_await family.finish_work(*connection)) connection.mark_for_close();

    // The token is read once, here: a cancel that arrives later no longer changes the answer.
    const bool cancelled = token.is_cancelled();
    const auto transaction = util::sql::transaction_state_after(statements);
    const bool uncommitted = family.left_uncommitted(statements);
    const bool roll_back_needed = result.ok() ? transaction == TransactionState::Open || uncommitted ||
                                                    (transaction == TransactionState::Closed && cancelled)
                                              : transaction != TransactionState::NotSeen || uncommitted;
    if (roll_back_needed) co_await roll_back(family, connection);
    // The client's own status sees what the text cannot (a transaction begun inside a routine, an
    // unusual spelling). Changes it finds were lost to the roll-back, so success must not be claimed.
    const bool left_open_unseen = co_await family.in_transaction(*connection);
    if (left_open_unseen && !connection.marked_for_close()) co_await roll_back(family, connection);
    if (auto left = family.left_behind()) co_return make_error(std::move(*left));

    // Closed even when the script also left a transaction open: the roll-back does not undo a SET.
    const bool session_changed = co_await family.changes_session(*connection, statements);
    if (session_changed) connection.mark_for_close();
    if (cancelled) {
        if (R::closes_after_cancel) connection.mark_for_close();
        // Work that completed before the cancel took effect has committed what it did: its answer
        // stands. Only a statement the cancel stopped is reported as cancelled.
        if (!result) co_return query_cancelled();
    } else if (!co_await family.restore(*connection)) {
        connection.mark_for_close();
    }
    if (!result) co_return std::move(result);
    if (transaction == TransactionState::Open) co_return make_error(transaction_left_open_message);
    if (uncommitted) co_return make_error(autocommit_left_uncommitted_message);
    if (left_open_unseen) co_return make_error(transaction_left_open_message);
    if (session_changed) result->notices.emplace_back(session_state_notice);
    co_return std::move(result);
}

}  // namespace detail

// Runs the script on one connection of `pool`, with `family` (one value per run) supplying the
// family's steps. The connection goes back to the pool or is closed however the run ends; a run
// whose statement work is abandoned answers at once that the statement may still be running, and
// leaves the connection to that work.
template <ScriptFamily R>
boost::asio::awaitable<Result<records::QueryResult>> run_script_cancellable(R family,
                                                                            ConnectionPool<typename R::PoolFamily> pool,
                                                                            std::string sql,
                                                                            runtime::CancellationToken token,
                                                                            CancelRounds rounds = {}) {
    const auto start = std::chrono::steady_clock::now();
    auto run = std::make_shared<detail::RunState<R>>(std::move(family), util::sql::split_statements(sql, R::dialect));
    if (run->statements.empty()) {
        if constexpr (R::empty_script_succeeds) {
            records::QueryResult empty;
            empty.execution_time_ms = util::elapsed_ms(start);
            co_return empty;
        } else {
            co_return make_error(query_is_empty_message);
        }
    }
    if (auto refused = run->family.refuse(run->statements); !refused) co_return std::move(refused).error();

    auto acquisition = pool.acquire();
    auto acquired = co_await await_unless_cancelled(token, std::move(acquisition));
    if (!acquired) co_return std::move(acquired).error();
    run->connection = std::move(acquired).value();

    // Preparing is not raced: a cancel meanwhile is met by the executor before its first statement.
    auto session = co_await run->family.read_session_id(*run->connection);
    if (!session) co_return std::move(session).error();
    auto prepared = co_await run->family.prepare(*run->connection, run->statements);
    if (!prepared) co_return std::move(prepared).error();

    auto work = detail::execute_owning(run, token, start);
    CancelRequest cancel_request = [run] { return run->family.cancel_running_statement(); };
    EndRequest end_request = [run] { return run->family.end_running_statement(); };
    std::optional<Result<records::QueryResult>> outcome;
    try {
        outcome = co_await run_statement_or_cancel(std::move(work), token, std::move(cancel_request), rounds,
                                                   std::move(end_request));
    } catch (...) {
        // Abandoned from outside: the work may still be using the connection.
        run->connection.mark_for_close();
        throw;
    }
    if (!outcome) {
        // Abandoned: nothing more is sent on a connection whose statement may still be running,
        // and the user is not told it was cancelled while it may still commit.
        run->connection.mark_for_close();
        co_return make_error(statement_not_stopped_message);
    }
    co_return co_await detail::settle(run->family, run->connection, run->statements, token, std::move(*outcome));
}

}  // namespace morvex::db

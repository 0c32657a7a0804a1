// MssqlDriver's query console: a script runs on the shared client under its lock, raced against
// the user's cancel. A cancel abandons the run at once (the client sends the TDS attention, so
// nothing the script started commits after "Query cancelled"), closes the connection without a
// rollback and ends its server session from a new connection, which becomes the shared client.
#include <optional>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "db/cancel.hpp"
#include "db/mssql/driver.hpp"
#include "db/mssql/script_runner.hpp"
#include "runtime/race_with_token.hpp"
#include "runtime/detached_work.hpp"
#include "util/sql/checks.hpp"
#include "util/sql/sql_server_batches.hpp"

namespace morvex::db::mssql {

namespace {

constexpr std::string_view session_state_notice =
    "This script changed session state (SET, temporary tables, ...). That only applied to this run: the "
    "connection was closed afterwards so it doesn't affect later queries.";

// Work that finishes after its race was lost still yields a value; this turns that value into
// the abandonment it is, so the race reports the cancel and not a late result.
template <class T>
boost::asio::awaitable<T> unless_abandoned(boost::asio::awaitable<T> work) {
    auto result = co_await std::move(work);
    const auto state = co_await boost::asio::this_coro::cancellation_state;
    if (state.cancelled() != boost::asio::cancellation_type::none) {
        throw boost::system::system_error(boost::asio::error::operation_aborted);
    }
    co_return result;
}

bool any_changes_session(const std::vector<util::sql::SqlServerBatchGroup> &statements) {
    for (const auto &group : statements) {
        for (const auto &text : group.texts) {
            if (util::sql::sql_server_changes_session_state(text)) return true;
        }
    }
    return false;
}

}  // namespace

Task<records::QueryResult> MssqlDriver::execute_query(const std::string &database, const std::string &sql) {
    // Nothing else holds this token: the run is never cancelled.
    return run_console_script(database, sql, runtime::CancellationToken{});
}

Task<records::QueryResult> MssqlDriver::execute_query_cancellable(const std::string &database, const std::string &sql,
                                                                  runtime::CancellationToken token) {
    return run_console_script(database, sql, std::move(token));
}

Task<records::QueryResult> MssqlDriver::run_console_script(std::string database, std::string sql,
                                                           runtime::CancellationToken token) {
    auto statements = util::sql::split_sql_server_script(sql);
    if (holds_no_statement(statements)) co_return make_error(std::string(empty_script_message));
    const bool changes_session = any_changes_session(statements);
    if (token.is_cancelled()) co_return query_cancelled();

    auto locking_work = unless_abandoned(lock_client());
    auto locking = co_await runtime::race_with_token(token, std::move(locking_work));
    if (!locking) co_return query_cancelled();
    if (!*locking) co_return std::move(*locking).error();
    std::optional<LockedClient> held(std::move(*locking).value());

    auto run = unless_abandoned(mssql_run_script(held->client(), std::move(database), std::move(statements)));
    auto outcome = co_await runtime::race_with_token(token, std::move(run));
    if (outcome) {
        // The script's own outcome; when the token fired only after it, the outcome is dropped
        // below, but the connection is still left as the outcome requires.
        if (!*outcome && mssql_connection_broken(outcome->error())) held->drop();
        if (changes_session && held->slot().client) {
            held->drop();
            if (*outcome) outcome->value().notices.emplace_back(session_state_notice);
        }
    }
    if (!token.is_cancelled()) co_return std::move(*outcome).to_result();
    // The lock stays held into the kill: an operation queued behind the run would otherwise meet
    // the closed client first, and its drop would take the identity the kill needs.
    if (!outcome) co_await replace_cancelled_client(std::move(*held));
    co_return query_cancelled();
}

boost::asio::awaitable<void> MssqlDriver::replace_cancelled_client(LockedClient held) {
    auto &slot = held.slot();
    auto target = std::exchange(slot.session, std::nullopt);
    slot.client.reset();
    // Named before the co_await: g++ 12 may destroy a temporary inside it twice.
    auto killing = kill_session(config_, target, connector_);
    auto killed = co_await runtime::within_deadline(config_.kill_bound, std::move(killing));
    // A kill that failed or ran out of time leaves the slot empty; the next operation reopens it.
    if (!killed || !*killed) co_return;
    auto fresh = std::move(*killed).value();
    slot.client = std::move(fresh.client);
    slot.session = std::move(fresh.session);
}

}  // namespace morvex::db::mssql

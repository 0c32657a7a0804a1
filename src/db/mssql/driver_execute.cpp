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
#include "runtime/within_deadline.hpp"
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

    auto locking = co_await runtime::race_with_token(token, unless_abandoned(lock_client()));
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
    const bool cancelled = token.is_cancelled();
    held.reset();
    if (!cancelled) co_return std::move(*outcome).to_result();
    if (!outcome) co_await replace_cancelled_client();
    co_return query_cancelled();
}

boost::asio::awaitable<void> MssqlDriver::replace_cancelled_client() {
    auto guard = co_await client_lock_.lock();
    auto target = std::exchange(slot_.session, std::nullopt);
    slot_.client.reset();
    // The bound counts from here, with the lock held again.
    auto killed = co_await runtime::within_deadline(config_.kill_bound, kill_session(config_, target, connector_));
    // A kill that failed or ran out of time leaves the slot empty; the next operation reopens it.
    if (!killed || !*killed) co_return;
    auto fresh = std::move(*killed).value();
    slot_.client = std::move(fresh.client);
    slot_.session = std::move(fresh.session);
}

}  // namespace morvex::db::mssql

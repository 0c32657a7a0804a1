// MssqlDriver's query console: a script runs on the shared client under its lock, its statements
// raced against the user's cancel. A cancel abandons the run at once (the client sends the TDS
// attention), closes the connection without a rollback and ends its server session from a new
// connection, which becomes the shared client; all within the attention and kill limits. "Query
// cancelled" is the answer only when nothing the script started can still commit: the server
// acknowledged the attention, no statement was running, or the kill ran. Statements that had all
// completed when the cancel came, or when the probe after them lost the connection, are answered
// with what they did.
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <fmt/format.h>

#include "db/cancel.hpp"
#include "db/mssql/driver.hpp"
#include "db/mssql/script_run.hpp"
#include "runtime/detached_work.hpp"
#include "runtime/race_with_token.hpp"
#include "util/query_result.hpp"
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

constexpr std::string_view cancelled_probe_notice =
    "The cancel came after the script's statements had completed, while the row count and open transactions "
    "were being read: the connection was closed, which rolls back any transaction the script left open, and the "
    "row count is not known.";

// What statements that completed did, when the probe after them was stopped by the cancel or
// lost the connection: `notice` says which.
ClientResult<records::QueryResult> unprobed_answer(StatementsRun run, std::string notice) {
    if (run.statement_error) return std::move(*run.statement_error);
    const auto rows_affected = run.result_sets.empty() ? 0 : run.result_sets.back().rows.size();
    auto result = util::build_query_result(std::move(run.result_sets), false, {}, rows_affected,
                                           util::elapsed_ms(run.start));
    result.notices.push_back(std::move(notice));
    return result;
}

// The probe after statements that all completed failed and left the connection closed: they did
// what they did. Whether they left a transaction open is not known, only that closing the
// connection ended any.
std::string lost_probe_notice(const ClientError &failure) {
    return fmt::format("The script's statements completed, but the row count and open transactions could not be "
                       "read after them: {}. Closing the connection rolled back any transaction the script left "
                       "open, and the row count is not known.",
                       failure.message);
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

    // Only the statements race the token. A cancel that finds none running (it came between two,
    // or was answered with the attention's acknowledgement) has stopped them; one that broke the
    // connection unacknowledged is confirmed only by the kill of the session.
    auto running = mssql_run_statements(held->client(), std::move(database), std::move(statements));
    auto ran = co_await runtime::race_with_token(token, std::move(running));
    const bool abandoned = !ran;
    if (abandoned || (token.is_cancelled() && !*ran && mssql_connection_broken(ran->error()))) {
        const bool stopped = abandoned || ran->error().kind == ClientErrorKind::Cancelled;
        // The lock stays held into the kill: an operation queued behind the run would otherwise
        // meet the closed client first, and its drop would take the identity the kill needs.
        auto left_running = co_await replace_cancelled_client(std::move(*held));
        if (stopped || !left_running) co_return query_cancelled();
        co_return make_error(fmt::format(
            "The cancel is not confirmed ({}), and {}. The statement may still be running, and may still commit.",
            ran->error().message, *left_running));
    }
    // The statements completed (or failed on their own): the answer is what they did. A cancel
    // stops the probe after them (the connection is dropped, which ends what the probe left), and
    // never turns what completed into a cancel.
    std::optional<ClientResult<records::QueryResult>> outcome;
    bool probe_stopped = false;
    if (*ran) {
        auto &run = ran->value();
        // Named before the co_await: g++ 12 may destroy a temporary inside it twice.
        auto finishing = mssql_finish_run(held->client(), run);
        auto finished = co_await runtime::race_with_token(token, std::move(finishing));
        const bool cancelled = !finished ||
                               (token.is_cancelled() && !*finished && mssql_connection_broken(finished->error()));
        probe_stopped = cancelled || run.probe_failure.has_value();
        if (cancelled) {
            outcome.emplace(unprobed_answer(std::move(run), std::string(cancelled_probe_notice)));
        } else if (probe_stopped) {
            auto notice = lost_probe_notice(*run.probe_failure);
            outcome.emplace(unprobed_answer(std::move(run), std::move(notice)));
        } else {
            outcome.emplace(std::move(*finished));
        }
    } else {
        outcome.emplace(std::move(*ran).error());
    }
    if (!probe_stopped && !*outcome && mssql_connection_broken(outcome->error())) held->drop();
    if ((changes_session || probe_stopped) && held->slot().client) {
        held->drop();
        if (*outcome && changes_session) outcome->value().notices.emplace_back(session_state_notice);
    }
    co_return std::move(*outcome).to_result();
}

boost::asio::awaitable<std::optional<std::string>> MssqlDriver::replace_cancelled_client(LockedClient held) {
    auto &slot = held.slot();
    auto target = std::exchange(slot.session, std::nullopt);
    slot.client.reset();
    // Named before the co_await: g++ 12 may destroy a temporary inside it twice.
    auto killing = kill_session(config_, target, connector_);
    auto killed = co_await runtime::within_deadline(config_.limits.kill, std::move(killing));
    // A kill that failed or ran out of time leaves the slot empty; the next operation reopens it.
    if (!killed) {
        co_return fmt::format("ending its session from a new connection did not finish within {}",
                              limit_text(config_.limits.kill));
    }
    if (!*killed) co_return fmt::format("ending its session from a new connection failed: {}", killed->message());
    auto kill = std::move(*killed).value();
    slot.client = std::move(kill.replacement.client);
    slot.session = std::move(kill.replacement.session);
    if (!target) co_return std::string("its session is not known, so it could not be ended from another connection");
    if (kill.refused) co_return fmt::format("the server refused to end its session: {}", kill.refused->message);
    co_return std::nullopt;
}

}  // namespace morvex::db::mssql

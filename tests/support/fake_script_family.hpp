// A script family over the fake connections: statements containing "sleep" wait until the "server"
// cancels them or ends their session, the run abandons them or (when they ignore being stopped) the
// test ends them, those containing "fail" fail, and the neighbouring steps answer what a test
// scripted. Invariant: scripted answers are set before a run and only read during
// it; what the run does is recorded under the side's mutex.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/this_coro.hpp>

#include "db/script_runner.hpp"
#include "runtime/cancellation_token.hpp"
#include "support/fake_connection_family.hpp"

namespace morvex::db::testing {

inline constexpr const char *server_cancel_message = "ERROR: canceling statement due to user request";
inline constexpr const char *session_ended_message = "server closed the connection unexpectedly";

// What the last resort, ending the statement's session, does.
enum class SessionEnd {
    refused,      // the server refuses it: the statement goes on
    confirmed,    // the session ends, the server says so, and the held statement fails
    unconfirmed,  // the held statement fails on the dropped line, but the server never says it ended
};
inline constexpr const char *syntax_error_message = "ERROR: syntax error at or near \"fail\"";

class ScriptedSide {
public:
    runtime::CancellationToken token;  // the run's token

    // Scripted answers.
    bool cancel_ignored = false;
    SessionEnd session_end = SessionEnd::refused;
    bool statement_ignores_stop = false;  // a held statement goes on when the run abandons it
    std::optional<std::string> session_id_error;
    std::optional<std::string> prepare_error;
    bool leaves_transaction_open = false;  // the client's own status after the statements
    bool cancel_at_end = false;            // the token fires as the last statement ends
    bool cancel_during_rollback = false;
    std::optional<std::string> rollback_error;
    bool uncommitted = false;  // what left_uncommitted answers
    bool restore_fails = false;
    std::vector<std::string> result_notices;

    // Ends a held statement as its server would by itself.
    void end_statement() { statement_end_.open(); }

    // Observations.
    Signal executing;  // a held statement began
    std::vector<std::string> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::size_t cancel_requests() const {
        std::lock_guard lock(mutex_);
        return cancel_requests_;
    }
    std::size_t session_ends() const {
        std::lock_guard lock(mutex_);
        return session_ends_;
    }

private:
    template <class>
    friend class FakeScriptRun;

    void record(std::string statement) {
        std::lock_guard lock(mutex_);
        sent_.push_back(std::move(statement));
    }
    void request_cancel() {
        {
            std::lock_guard lock(mutex_);
            ++cancel_requests_;
            if (cancel_ignored) return;
            cancelled_by_server_ = true;
        }
        statement_end_.open();
    }
    bool request_session_end() {
        {
            std::lock_guard lock(mutex_);
            ++session_ends_;
            if (session_end == SessionEnd::refused) return false;
            session_ended_ = true;
        }
        statement_end_.open();
        return session_end == SessionEnd::confirmed;
    }
    bool cancelled_by_server() const {
        std::lock_guard lock(mutex_);
        return cancelled_by_server_;
    }
    bool session_ended() const {
        std::lock_guard lock(mutex_);
        return session_ended_;
    }

    mutable std::mutex mutex_;
    std::vector<std::string> sent_;
    std::size_t cancel_requests_ = 0;
    std::size_t session_ends_ = 0;
    bool cancelled_by_server_ = false;
    bool session_ended_ = false;
    Gate statement_end_;
};

// The three kinds of family policy the runner distinguishes.
struct PostgresLike {
    static constexpr auto dialect = util::sql::SqlDialect::PostgreSql;
    static constexpr bool empty_script_succeeds = false;
    static constexpr bool checks_session_state = true;
    static constexpr bool closes_after_cancel = true;
};
struct MySqlLike {
    static constexpr auto dialect = util::sql::SqlDialect::MySql;
    static constexpr bool empty_script_succeeds = false;
    static constexpr bool checks_session_state = true;
    static constexpr bool closes_after_cancel = true;
};
struct SqliteLike {
    static constexpr auto dialect = util::sql::SqlDialect::Generic;
    static constexpr bool empty_script_succeeds = true;
    static constexpr bool checks_session_state = false;
    static constexpr bool closes_after_cancel = false;
};

template <class Policy>
class FakeScriptRun : public NoExtraSteps<FakeConnection> {
public:
    using PoolFamily = FakeFamily;
    static constexpr util::sql::SqlDialect dialect = Policy::dialect;
    static constexpr bool empty_script_succeeds = Policy::empty_script_succeeds;
    static constexpr bool closes_after_cancel = Policy::closes_after_cancel;

    explicit FakeScriptRun(std::shared_ptr<ScriptedSide> side) : side_(std::move(side)) {}

    boost::asio::awaitable<bool> changes_session(FakeConnection &, const Statements &statements) const {
        co_return Policy::checks_session_state &&util::sql::changes_session_state(statements);
    }
    Result<void> refuse(const Statements &statements) const {
        for (const auto &statement : statements)
            if (statement.starts_with("COPY")) return make_error("COPY to the client is refused");
        return runtime::ok();
    }
    boost::asio::awaitable<Result<void>> read_session_id(FakeConnection &) {
        if (side_->session_id_error) co_return make_error(*side_->session_id_error);
        co_return runtime::ok();
    }
    boost::asio::awaitable<Result<void>> prepare(FakeConnection &, const Statements &) {
        if (side_->prepare_error) co_return make_error(*side_->prepare_error);
        co_return runtime::ok();
    }

    boost::asio::awaitable<Result<records::QueryResult>> execute(FakeConnection &connection,
                                                                 const Statements &statements,
                                                                 runtime::CancellationToken token,
                                                                 std::chrono::steady_clock::time_point start) {
        for (const auto &statement : statements) {
            if (token.is_cancelled()) co_return query_cancelled();
            side_->record(statement);
            if (statement.find("sleep") != std::string::npos) {
                side_->executing.notify();
                if (side_->statement_ignores_stop) {
                    co_await boost::asio::this_coro::reset_cancellation_state(boost::asio::disable_cancellation());
                }
                co_await side_->statement_end_.passed();
                if (side_->cancelled_by_server()) co_return make_error(server_cancel_message);
                if (side_->session_ended()) co_return make_error(session_ended_message);
            }
            if (statement.find("fail") != std::string::npos) co_return make_error(syntax_error_message);
        }
        connection.in_transaction = side_->leaves_transaction_open;
        if (side_->cancel_at_end) token.cancel();
        records::QueryResult result;
        result.notices = side_->result_notices;
        result.execution_time_ms = static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        co_return result;
    }

    boost::asio::awaitable<void> cancel_running_statement() {
        side_->request_cancel();
        co_return;
    }
    boost::asio::awaitable<bool> end_running_statement() { co_return side_->request_session_end(); }
    bool left_uncommitted(const Statements &) const { return side_->uncommitted; }
    boost::asio::awaitable<Result<void>> rollback(FakeConnection &connection) {
        side_->record("ROLLBACK");
        if (side_->cancel_during_rollback) side_->token.cancel();
        if (side_->rollback_error) co_return make_error(*side_->rollback_error);
        connection.in_transaction = false;
        co_return runtime::ok();
    }
    boost::asio::awaitable<bool> in_transaction(FakeConnection &connection) { co_return connection.in_transaction; }
    boost::asio::awaitable<bool> restore(FakeConnection &) { co_return !side_->restore_fails; }

private:
    std::shared_ptr<ScriptedSide> side_;
};

}  // namespace morvex::db::testing

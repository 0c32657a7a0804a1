// The PostgreSQL family's steps of the cancellable script runner; see script_run.hpp.
// Invariant: a transaction the client still reports open after the run is rolled back before the
// connection can go back to the pool (the pool's own liveness check would refuse it anyway), and
// stopping a PostgreSQL statement never waits for a connection of the pool.
#include "db/pg_common/script_run.hpp"

#include <string_view>
#include <utility>

#include "db/pg_common/client_copy.hpp"
#include "db/pg_common/errors.hpp"
#include "db/pg_common/execute.hpp"
#include "db/pg_common/session_check.hpp"
#include "db/pg_common/session_stop.hpp"
#include "db/script_runner.hpp"
#include "util/sql/checks.hpp"

namespace morvex::db::pg_common {
namespace {

constexpr const char *cockroach_cancel =
    "CANCEL QUERIES IF EXISTS (SELECT query_id FROM [SHOW CLUSTER QUERIES] WHERE session_id = $1)";

// The first column of the first row, read as T.
template <ColumnValue T>
Result<T> first_value(const Rows &rows) {
    const auto names = rows.column_names();
    if (names.empty()) return communication_error("the server answered without a column");
    return rows.get<T>(0, names.front());
}

boost::asio::awaitable<Result<ServerSessionId>> read_backend_pid(Connection &connection) {
    auto asking = connection.query(postgres_session_query);
    auto rows = co_await std::move(asking);
    if (!rows) co_return std::move(rows).error();
    auto pid = first_value<std::int32_t>(*rows);
    if (!pid) co_return std::move(pid).error();
    co_return ServerSessionId{BackendPid{*pid}};
}

boost::asio::awaitable<Result<ServerSessionId>> read_cockroach_session(Connection &connection) {
    Reply first_row;
    auto keep_first_row = [&first_row](const PGresult &reply) {
        if (!first_row && PQresultStatus(&reply) == PGRES_SINGLE_TUPLE)
            first_row.reset(PQcopyResult(&reply, PG_COPYRES_ATTRS | PG_COPYRES_TUPLES));
        return runtime::ok();
    };
    auto asking = connection.simple_query(cockroach_session_query, std::move(keep_first_row));
    auto asked = co_await std::move(asking);
    if (!asked) co_return std::move(asked).error();
    if (!first_row) co_return communication_error("the session query returned no row");
    auto id = first_value<std::string>(Rows(std::move(first_row)));
    if (!id) co_return std::move(id).error();
    co_return ServerSessionId{SessionId{std::move(id).value()}};
}

class ScriptRun : public NoExtraSteps<Connection> {
public:
    using PoolFamily = pg_common::PoolFamily;
    static constexpr util::sql::SqlDialect dialect = util::sql::SqlDialect::PostgreSql;
    static constexpr bool empty_script_succeeds = false;
    static constexpr bool closes_after_cancel = true;

    ScriptRun(Pool pool, std::optional<PgSessionKind> session_kind, PgSessionKind server)
        : pool_(std::move(pool)), session_kind_(session_kind), server_(server) {}

    Result<void> refuse(const Statements &statements) const { return refuse_client_copy(statements); }

    boost::asio::awaitable<Result<void>> read_session_id(Connection &connection) {
        if (!session_kind_) co_return runtime::ok();
        auto reading = read_server_session(connection, *session_kind_);
        auto session = co_await std::move(reading);
        if (!session) co_return std::move(session).error();
        session_ = std::move(session).value();
        if (*session_kind_ == PgSessionKind::Postgres) cancel_key_ = connection.cancel_key();
        co_return runtime::ok();
    }

    boost::asio::awaitable<Result<records::QueryResult>> execute(Connection &connection, const Statements &statements,
                                                                 runtime::CancellationToken token,
                                                                 std::chrono::steady_clock::time_point start) {
        return execute_statement(start, connection, statements, std::move(token));
    }

    // PostgreSQL's own cancel request needs no connection of the pool, which may all be busy.
    boost::asio::awaitable<void> cancel_running_statement() {
        if (session_kind_ == PgSessionKind::Postgres) return send_cancel_request(cancel_key_);
        return pg_common::cancel_running_statement(pool_, session_);
    }

    // CockroachDB's sessions are not ended here: its run then answers that the statement may
    // still be running.
    boost::asio::awaitable<bool> end_running_statement() {
        const auto *backend = session_ ? std::get_if<BackendPid>(&*session_) : nullptr;
        if (backend == nullptr) return NoExtraSteps::end_running_statement();
        return terminate_backend(pool_.family().params, backend->pid);
    }

    boost::asio::awaitable<Result<void>> rollback(Connection &connection) {
        // Without an open transaction the server only warns, so a ROLLBACK too many is harmless.
        return connection.simple_query("ROLLBACK", [](const PGresult &) { return runtime::ok(); });
    }

    // What the text shows, what the server reports changed (dynamic SQL inside a routine), or what
    // the session check finds (a routine's set_config, role, advisory lock or temporary table).
    boost::asio::awaitable<bool> changes_session(Connection &connection, const Statements &statements) const {
        if (util::sql::changes_session_state(statements) || connection.reported_settings_changed()) co_return true;
        if (server_ != PgSessionKind::Postgres) co_return false;
        co_return co_await session_left_changed(connection);
    }

    boost::asio::awaitable<bool> in_transaction(Connection &connection) {
        co_return connection.transaction_status() != PQTRANS_IDLE;
    }

private:
    Pool pool_;
    std::optional<PgSessionKind> session_kind_;
    PgSessionKind server_;
    std::optional<ServerSessionId> session_;
    CancelKey cancel_key_;
};
static_assert(ScriptFamily<ScriptRun>);

}  // namespace

BoundStatement cancel_statement(const ServerSessionId &session) {
    if (const auto *pid = std::get_if<BackendPid>(&session))
        return {"SELECT pg_cancel_backend($1)", {std::to_string(pid->pid)}};
    return {cockroach_cancel, {std::get<SessionId>(session).id}};
}

boost::asio::awaitable<Result<ServerSessionId>> read_server_session(Connection &connection, PgSessionKind kind) {
    return kind == PgSessionKind::Postgres ? read_backend_pid(connection) : read_cockroach_session(connection);
}

boost::asio::awaitable<void> cancel_running_statement(Pool pool, std::optional<ServerSessionId> session) {
    if (!session) co_return;
    auto statement = cancel_statement(*session);
    auto cancelling = query_on(pool, std::move(statement.sql), std::move(statement.params));
    (void)co_await std::move(cancelling);
}

boost::asio::awaitable<Result<records::QueryResult>> execute_script(Pool pool, std::string sql,
                                                                    runtime::CancellationToken token,
                                                                    std::optional<PgSessionKind> session_kind,
                                                                    PgSessionKind server) {
    ScriptRun run(pool, session_kind, server);
    return run_script_cancellable(std::move(run), std::move(pool), std::move(sql), std::move(token));
}

}  // namespace morvex::db::pg_common

/*
 * Asks the server for a statement's plan and turns the JSON reply into an ExplainResult.
 * explain_query leases a connection, runs the EXPLAIN text through plan_into inside a read-only
 * transaction, has the session checked, and then decodes the rows with plan_document. The rows
 * leave the transaction's callback through an optional that explain_query owns.
 */
#include "db/postgres/explain.hpp"

#include <chrono>
#include <optional>
#include <string_view>

#include <fmt/format.h>

#include "db/pg_common/plan.hpp"
#include "db/pg_common/read_only.hpp"
#include "db/pg_common/session_check.hpp"
#include "records/json_text.hpp"
#include "util/query_result.hpp"

namespace morvex::db::postgres {
namespace {

// PostgreSQL's built-in types have fixed OIDs, so the column's type is tested without a catalog
// lookup.
constexpr Oid json_oid = 114;
constexpr Oid jsonb_oid = 3802;

// The first column of the first row as a JSON document.
Result<records::Json> plan_document(const pg_common::Rows &rows) {
    const PGresult &reply = rows.reply();
    if (rows.empty() || PQnfields(&reply) == 0)
        return make_error("no rows returned by a query that expected to return at least one row");
    // A view into the reply, valid while rows lives; the error text copies it.
    const std::string_view column = PQfname(&reply, 0);
    const auto decoding_error = [column](std::string_view problem) {
        return make_error(fmt::format("error occurred while decoding column \"{}\": {}", column, problem));
    };
    const Oid type = PQftype(&reply, 0);
    if (type != json_oid && type != jsonb_oid)
        return decoding_error(fmt::format("expected json, the server sent type OID {}", type));
    // libpq gives an empty string for NULL, so without this test a NULL would surface as a parse
    // error.
    if (PQgetisnull(&reply, 0, 0)) return decoding_error("unexpected NULL");
    auto document = records::parse_json_text(
        std::string_view(PQgetvalue(&reply, 0, 0), static_cast<std::size_t>(PQgetlength(&reply, 0, 0))));
    if (!document) return decoding_error(document.message());
    return std::move(document).value();
}

// The plan's rows into `plan`.
boost::asio::awaitable<Result<void>> plan_into(pg_common::Connection &connection, const std::string &explain,
                                               std::optional<pg_common::Rows> &plan) {
    auto planning = connection.query(explain);
    auto rows = co_await std::move(planning);
    if (!rows) co_return std::move(rows).error();
    plan = std::move(rows).value();
    co_return runtime::ok();
}

}  // namespace

// sql is taken by value, so the coroutine owns it across suspensions; pool is a reference and must
// outlive the task.
Task<records::ExplainResult> explain_query(const pg_common::Pool &pool, std::string sql) {
    // Started before the lease, so the reported time includes waiting for a connection.
    const auto started = std::chrono::steady_clock::now();
    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    pg_common::PooledConnection connection = std::move(lease).value();
    // Planning folds immutable functions, which may be anything (nextval, set_config, an advisory
    // lock): inside a read-only transaction they cannot write, the rollback undoes settings, and
    // what outlives a rollback is found by the session check.
    const std::string explain = "EXPLAIN (FORMAT JSON) " + sql;
    std::optional<pg_common::Rows> plan;
    auto planning = pg_common::read_only_transaction(
        connection, [&explain, &plan](pg_common::Connection &on) { return plan_into(on, explain, plan); });
    if (auto planned = co_await std::move(planning); !planned) co_return std::move(planned).error();
    // Comes before decoding, so that a reply that cannot be decoded does not skip the check.
    co_await pg_common::close_if_session_changed(connection);
    const auto execution_time_ms = util::elapsed_ms(started);
    // plan_into sets plan before it returns ok, and a failed transaction has already returned
    // above; the dereference relies on both.
    auto document = plan_document(*plan);
    if (!document) co_return std::move(document).error();
    auto result = pg_common::read_json_plan(*document);
    result.execution_time_ms = execution_time_ms;
    co_return result;
}

}  // namespace morvex::db::postgres

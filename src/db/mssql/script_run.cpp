#include "db/mssql/script_run.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include "db/mssql/batch.hpp"
#include "db/mssql/values.hpp"
#include "util/query_result.hpp"

namespace morvex::db::mssql {

namespace {

ClientError own_error(std::string_view message) { return ClientError{ClientErrorKind::Other, std::string(message)}; }

// A session whose transaction could not be rolled back must serve no later operation: their
// changes would run inside that transaction and vanish with it. Reported as unusable, the
// connection is dropped, and closing it ends the transaction on the server.
ClientError unusable(ClientError error) {
    if (error.kind != ClientErrorKind::Io) error.kind = ClientErrorKind::Protocol;
    return error;
}

util::CollectedResultSet converted(CappedResultSet set) {
    util::CollectedResultSet collected;
    collected.columns = std::move(set.kept.columns);
    collected.rows = records::ResultRows(collected.columns.size());
    collected.rows.reserve(set.kept.rows.size());
    for (const auto &row : set.kept.rows) {
        for (const auto &cell : row) collected.rows.append_value(mssql_cell_to_json(cell));
        collected.rows.end_row();
    }
    collected.total_rows = set.total_rows;
    return collected;
}

// A cell of the probe as a count: a non-negative integer, else nothing.
std::optional<std::uint64_t> count_in(const std::vector<Json> &row, std::size_t position) {
    if (position >= row.size()) return std::nullopt;
    const auto &cell = row[position];
    if (cell.is_number_unsigned()) return cell.get<std::uint64_t>();
    if (cell.is_number_integer() && cell.get<std::int64_t>() >= 0)
        return static_cast<std::uint64_t>(cell.get<std::int64_t>());
    return std::nullopt;
}

struct Probe {
    std::uint64_t row_count = 0;
    bool transaction_open = false;
};

Probe probe_from(const MssqlRowSet &rows) {
    if (rows.rows.empty()) return {};
    const auto &first = rows.rows.front();
    return Probe{count_in(first, 0).value_or(0), count_in(first, 1).value_or(0) > 0};
}

}  // namespace

bool holds_no_statement(const std::vector<util::sql::SqlServerBatchGroup> &statements) {
    for (const auto &group : statements) {
        if (!group.texts.empty()) return false;
    }
    return true;
}

boost::asio::awaitable<ClientResult<records::QueryResult>> mssql_run_script(
    MssqlClient &client, std::string database, std::vector<util::sql::SqlServerBatchGroup> statements) {
    auto ran = co_await mssql_run_statements(client, std::move(database), std::move(statements));
    if (!ran) co_return std::move(ran).error();
    co_return co_await mssql_finish_run(client, ran.value());
}

boost::asio::awaitable<ClientResult<StatementsRun>> mssql_run_statements(
    MssqlClient &client, std::string database, std::vector<util::sql::SqlServerBatchGroup> statements) {
    StatementsRun run{.start = std::chrono::steady_clock::now()};
    if (holds_no_statement(statements)) co_return own_error(empty_script_message);
    auto switched = co_await mssql_use_database(client, std::move(database));
    if (!switched) co_return std::move(switched).error();

    for (auto &group : statements) {
        for (std::uint32_t round = 0; round < group.repeat && !run.statement_error; ++round) {
            for (const auto &text : group.texts) {
                auto sets = co_await client.run_collecting(text, util::row_cap);
                if (!sets) {
                    run.statement_error = std::move(sets).error();
                    break;
                }
                for (auto &set : sets.value()) {
                    // Only the last set's rows are ever shown; the earlier ones are only counted,
                    // so a script repeated many times holds one set's rows, not all of them.
                    if (!run.result_sets.empty()) run.result_sets.back().rows = records::ResultRows{};
                    run.result_sets.push_back(converted(std::move(set)));
                }
            }
        }
        if (run.statement_error) break;
    }
    if (run.statement_error && mssql_connection_broken(*run.statement_error)) co_return std::move(*run.statement_error);
    co_return run;
}

// `run` keeps its statement error: a caller that stops this probe still answers with it.
boost::asio::awaitable<ClientResult<records::QueryResult>> mssql_finish_run(MssqlClient &client, StatementsRun &run) {
    auto probed = co_await mssql_query_rows(client, std::string(script_probe));
    const auto probe = probed ? probe_from(probed.value()) : Probe{};
    if (probed && !probe.transaction_open) {
        if (run.statement_error) co_return *run.statement_error;
        const auto rows_affected = run.result_sets.empty() ? probe.row_count : run.result_sets.back().rows.size();
        co_return util::build_query_result(std::move(run.result_sets), false, {}, rows_affected,
                                           util::elapsed_ms(run.start));
    }

    // A probe that left the connection closed leaves nothing to roll back on: closing it ends any
    // transaction the script opened.
    if (!probed && mssql_connection_broken(probed.error())) {
        if (run.statement_error) co_return unusable(*run.statement_error);
        run.probe_failure = probed.error();
        co_return std::move(probed).error();
    }
    auto rolled_back = co_await mssql_run_batch(client, std::string(script_rollback));
    if (!rolled_back) co_return unusable(std::move(rolled_back).error());
    if (run.statement_error) co_return *run.statement_error;
    if (!probed) co_return std::move(probed).error();
    co_return own_error(open_transaction_message);
}

}  // namespace morvex::db::mssql

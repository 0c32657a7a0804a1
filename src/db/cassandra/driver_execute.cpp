// CassandraDriver's query console: the text runs as one unpaged statement exactly as typed.
// Invariant: a cancelled run's rows are never answered, even when the conversion had begun.
#include <chrono>
#include <utility>

#include "db/cancel.hpp"
#include "db/cassandra/driver.hpp"
#include "db/cassandra/statements.hpp"
#include "db/cassandra/values_to_json.hpp"
#include "util/query_result.hpp"

namespace morvex::db::cassandra {

Task<records::QueryResult> CassandraDriver::execute_query(const std::string &, const std::string &sql) {
    return run_console_statement(sql);
}

Task<records::QueryResult> CassandraDriver::execute_query_cancellable(const std::string &, const std::string &sql,
                                                                      runtime::CancellationToken token) {
    auto execution = run_console_statement(sql, token);
    co_return co_await race_with_cancel(std::move(token), std::move(execution));
}

Task<records::QueryResult> CassandraDriver::run_console_statement(std::string sql,
                                                                  std::optional<runtime::CancellationToken> token) {
    const auto start = std::chrono::steady_clock::now();
    auto asking = run_cql(*session_, std::move(sql));
    auto answered = co_await std::move(asking);
    if (!answered) co_return std::move(answered).error();
    records::QueryResult result;
    result.execution_time_ms = util::elapsed_ms(start);
    const auto *rows = answered.value().rows();
    if (rows == nullptr) co_return result;

    // The conversion runs on the thread that awaits the answer, where the race cannot interrupt it.
    StopCheck stop;
    if (token) stop = [token = *token] { return token.is_cancelled(); };
    auto conversion = cql_rows_to_json(*rows, util::row_cap, stop);
    if (!conversion) co_return query_cancelled();
    auto &converted = *conversion;
    result.columns = std::move(converted.columns);
    result.rows = std::move(converted.rows);
    result.rows_affected = converted.decodable;
    result.is_select = true;
    if (converted.decodable > util::row_cap) {
        result.notices.push_back(util::row_cap_notice(util::row_cap, converted.decodable));
        result.total_rows = converted.decodable;
    }
    co_return result;
}

}  // namespace morvex::db::cassandra

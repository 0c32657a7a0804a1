// See execute.hpp. Invariant: a failure of any statement ends the run with the client's error and
// drops what was collected; a failed describe only leaves the result without column names.
#include "db/pg_common/execute.hpp"

#include <utility>

#include "db/cancel.hpp"
#include "db/pg_common/result_collector.hpp"
#include "db/script_runner.hpp"

namespace morvex::db::pg_common {

boost::asio::awaitable<Result<records::QueryResult>> execute_statement(std::chrono::steady_clock::time_point start,
                                                                       Connection &connection,
                                                                       const std::vector<std::string> &statements,
                                                                       runtime::CancellationToken token) {
    if (statements.empty()) co_return make_error(query_is_empty_message);
    for (std::size_t i = 0; i + 1 < statements.size(); ++i) {
        if (token.is_cancelled()) co_return query_cancelled();
        // Single-row and dropped as they arrive: `SELECT * FROM huge; SELECT 1` never holds the table.
        auto running = connection.execute_discarding(statements[i]);
        auto ran = co_await std::move(running);
        if (!ran) co_return std::move(ran).error();
    }

    if (token.is_cancelled()) co_return query_cancelled();
    const std::string &last = statements.back();
    ResultCollector collector;
    auto collect = [&collector](const PGresult &reply) {
        collector.add(&reply);
        return runtime::ok();
    };
    auto querying = connection.simple_query(last, std::move(collect));
    auto queried = co_await std::move(querying);
    if (!queried) co_return std::move(queried).error();

    std::vector<std::string> described;
    if (collector.needs_description()) {
        auto describing = connection.describe_columns(last);
        auto columns = co_await std::move(describing);
        if (columns) described = std::move(columns).value();
    }
    co_return std::move(collector).finish(std::move(described), start);
}

}  // namespace morvex::db::pg_common

#include "db/pg_common/cancel.hpp"

#include <utility>

#include "db/pg_common/decimal_integer.hpp"

namespace morvex::db::pg_common {

Task<void> cancel_query(const Pool &pool, std::string pid, std::optional<std::string> query_start) {
    const auto backend = parse_decimal_int32(pid);
    if (!backend) co_return backend.error();
    // Without a start no run is named: `query_start = NULL` holds for no row, and nothing is signalled.
    auto cancelling = query_on(pool, cancel_run_query, {std::to_string(*backend), std::move(query_start)});
    auto signalled = co_await std::move(cancelling);
    if (!signalled) co_return std::move(signalled).error();
    // One row at most (pids are unique); false when the backend was gone by the time it was signalled.
    const auto cancelled = signalled->empty() ? Result<bool>(false) : signalled->get<bool>(0, "pg_cancel_backend");
    if (!cancelled || !*cancelled) co_return make_error(changed_statement_message);
    co_return runtime::ok();
}

Task<void> cancel_server_session(const Pool &pool, ServerSessionId session) {
    // The same statement that cancels one of the program's own runs.
    auto statement = cancel_statement(session);
    auto cancelling = query_on(pool, std::move(statement.sql), std::move(statement.params));
    auto done = co_await std::move(cancelling);
    if (!done) co_return std::move(done).error();
    co_return runtime::ok();
}

}  // namespace morvex::db::pg_common

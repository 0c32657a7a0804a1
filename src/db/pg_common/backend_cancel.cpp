/*
 * Cancels another session's statement by pid: cancel_query parses the text and passes a BackendPid
 * on to cancel_server_session, which runs the statement.
 */
#include "db/pg_common/backend_cancel.hpp"

#include <utility>

#include "db/pg_common/decimal_integer.hpp"

namespace morvex::db::pg_common {

// The pid is taken by value so the coroutine owns it; the pool is only referenced and must outlive
// the task.
Task<void> cancel_query(const Pool &pool, std::string pid) {
    const auto backend = parse_decimal_int32(pid);
    if (!backend) co_return backend.error();
    auto cancelling = cancel_server_session(pool, BackendPid{*backend});
    co_return co_await std::move(cancelling);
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

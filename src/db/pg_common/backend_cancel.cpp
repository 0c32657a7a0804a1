#include "db/pg_common/backend_cancel.hpp"

#include <utility>

#include "db/pg_common/decimal_integer.hpp"
#include "db/pg_common/script_run.hpp"

namespace morvex::db::pg_common {

Task<void> cancel_query(const Pool &pool, std::string pid) {
    const auto backend = parse_decimal_int32(pid);
    if (!backend) co_return backend.error();
    // The same statement that cancels one of the program's own runs; its boolean is not read.
    auto statement = cancel_statement(BackendPid{*backend});
    auto cancelling = query_on(pool, std::move(statement.sql), std::move(statement.params));
    auto done = co_await std::move(cancelling);
    if (!done) co_return std::move(done).error();
    co_return runtime::ok();
}

}  // namespace morvex::db::pg_common

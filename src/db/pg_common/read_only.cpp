/*
 * Brackets a caller's work between BEGIN READ ONLY and ROLLBACK on one leased connection.
 */
#include "db/pg_common/read_only.hpp"

#include <utility>

namespace morvex::db::pg_common {
namespace {

// Accepts the replies to BEGIN and ROLLBACK unread. It returns ok for each, so a failure seen
// below comes from simple_query itself.
Result<void> ignore_reply(const PGresult &) { return runtime::ok(); }

}  // namespace

boost::asio::awaitable<Result<void>> read_only_transaction(PooledConnection &connection, ReadOnlyWork work) {
    auto beginning = connection->simple_query("BEGIN READ ONLY", ignore_reply);
    if (auto begun = co_await std::move(beginning); !begun) {
        connection.mark_for_close();
        co_return begun;
    }
    auto working = work(*connection);
    if (auto worked = co_await std::move(working); !worked) {
        connection.mark_for_close();
        co_return worked;
    }
    auto rolling_back = connection->simple_query("ROLLBACK", ignore_reply);
    // The work has already succeeded here, so its outcome stands whatever the rollback gives.
    if (auto rolled_back = co_await std::move(rolling_back); !rolled_back) connection.mark_for_close();
    co_return runtime::ok();
}

}  // namespace morvex::db::pg_common

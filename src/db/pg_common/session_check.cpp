/*
 * Asks a session whether user SQL left state on it, counting every doubt as a change, and marks a
 * changed pooled connection for closing.
 */
#include "db/pg_common/session_check.hpp"

#include <string_view>
#include <utility>

namespace morvex::db::pg_common {

boost::asio::awaitable<bool> session_left_changed(Connection &connection) {
    if (!connection.usable()) co_return true;
    bool unchanged = false;
    auto read_answer = [&unchanged](const PGresult &reply) {
        // Only the SELECT's single row can set the flag; the reply to RESET ALL carries no row and
        // leaves it as it was.
        if (PQresultStatus(&reply) == PGRES_SINGLE_TUPLE && PQnfields(&reply) == 1 && !PQgetisnull(&reply, 0, 0))
            unchanged = std::string_view(PQgetvalue(&reply, 0, 0)) == "f";
        return runtime::ok();
    };
    auto asking = connection.simple_query(session_state_check, std::move(read_answer));
    auto asked = co_await std::move(asking);
    co_return !asked || !unchanged;
}

boost::asio::awaitable<void> close_if_session_changed(PooledConnection &connection) {
    // Awaited into a local: g++ 12 may miscompile a co_await inside a condition.
    const bool changed = co_await session_left_changed(*connection);
    if (changed) connection.mark_for_close();
}

}  // namespace morvex::db::pg_common

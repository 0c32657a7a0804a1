#include "db/pg_common/session_check.hpp"

#include <string_view>
#include <utility>

namespace morvex::db::pg_common {

boost::asio::awaitable<bool> session_left_changed(Connection &connection) {
    if (!connection.usable()) co_return true;
    bool unchanged = false;
    auto read_answer = [&unchanged](const PGresult &reply) {
        if (PQresultStatus(&reply) == PGRES_SINGLE_TUPLE && PQnfields(&reply) == 1 && !PQgetisnull(&reply, 0, 0))
            unchanged = std::string_view(PQgetvalue(&reply, 0, 0)) == "f";
        return runtime::ok();
    };
    auto asking = connection.simple_query(session_state_check, std::move(read_answer));
    auto asked = co_await std::move(asking);
    co_return !asked || !unchanged;
}

boost::asio::awaitable<Result<Rows>> query_on_checked(const Pool &pool, std::string sql) {
    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    auto connection = std::move(lease).value();
    auto querying = connection->query(sql);
    auto rows = co_await std::move(querying);
    if (co_await session_left_changed(*connection)) connection.mark_for_close();
    co_return rows;
}

}  // namespace morvex::db::pg_common

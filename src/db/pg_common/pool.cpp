/*
 * Opens, checks and closes libpq connections for the pool, and runs a single statement on a
 * connection borrowed for just that call.
 */
#include "db/pg_common/pool.hpp"

namespace morvex::db::pg_common {

boost::asio::awaitable<Result<std::unique_ptr<Connection>>> PoolFamily::open() const {
    return Connection::connect(params);
}

bool PoolFamily::can_keep(const Connection &connection) const {
    return connection.usable() && connection.transaction_status() == PQTRANS_IDLE;
}

boost::asio::awaitable<bool> PoolFamily::is_alive(Connection &connection) const { return connection.ping(); }

boost::asio::awaitable<void> PoolFamily::close(std::unique_ptr<Connection> connection) const {
    connection.reset();
    co_return;
}

boost::asio::awaitable<Result<Rows>> query_on(const Pool &pool, std::string sql, Parameters params) {
    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    auto connection = std::move(lease).value();
    auto querying = connection->query(sql, std::move(params));
    auto rows = co_await std::move(querying);
    // The mark has to be set before the lease ends with this coroutine. An error in `rows` does
    // not set it by itself: a session that is still usable goes back to the pool.
    if (!connection->usable()) connection.mark_for_close();
    co_return rows;
}

}  // namespace morvex::db::pg_common

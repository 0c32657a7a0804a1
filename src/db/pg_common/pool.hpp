// The connection family of PostgreSQL-protocol pools: how a pool opens, checks and closes one
// libpq connection. Invariant: a connection an operation left unusable never passes the liveness
// check, so the pool closes it rather than lend it out again.
#pragma once

#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "db/connection_pool.hpp"
#include "db/pg_common/connect_params.hpp"
#include "db/pg_common/connection.hpp"

namespace morvex::db::pg_common {

struct PoolFamily {
    using Connection = pg_common::Connection;
    ConnectParams params;

    boost::asio::awaitable<Result<std::unique_ptr<Connection>>> open() const;
    // Given back: only a usable session outside any transaction waits idle; any other is closed at
    // once, which ends its transaction and frees its locks.
    bool can_keep(const Connection &connection) const;
    // Usable, idle outside a transaction, and answering an empty statement.
    boost::asio::awaitable<bool> is_alive(Connection &connection) const;
    // libpq's goodbye is non-blocking: closing never waits for the server.
    boost::asio::awaitable<void> close(std::unique_ptr<Connection> connection) const;
};

using Pool = ConnectionPool<PoolFamily>;
using PooledConnection = db::PooledConnection<PoolFamily>;

// Connection::query on a connection taken from the pool for the call; one the query left unusable
// is closed instead of returned.
boost::asio::awaitable<Result<Rows>> query_on(const Pool &pool, std::string sql, Parameters params = {});

}  // namespace morvex::db::pg_common

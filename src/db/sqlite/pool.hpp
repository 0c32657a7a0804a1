// The pool of SQLite connections under one driver. An in-memory database also gets an anchor: a
// connection of its own that nobody borrows. Invariant: the anchor lives as long as the pool's
// state, so the database outlives every pooled connection, however and whenever they are closed.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "db/connection_pool.hpp"
#include "db/sqlite/connection.hpp"
#include "db/sqlite/open_target.hpp"

namespace morvex::db::sqlite {

struct PoolFamily {
    using Connection = sqlite::Connection;
    OpenTarget target;
    std::shared_ptr<const Connection> memory_anchor;  // set for an in-memory database only

    boost::asio::awaitable<Result<std::unique_ptr<Connection>>> open() const;
    // An open SQLite handle has no peer that could have gone away.
    boost::asio::awaitable<bool> is_alive(Connection &) const;
    // Joining the worker may wait for an interrupted statement: done off the runtime's threads.
    boost::asio::awaitable<void> close(std::unique_ptr<Connection> connection) const;
};

using Pool = ConnectionPool<PoolFamily>;

// Opens the anchor when the target is in memory, then the pool and its first connection; fails
// with the engine's message.
boost::asio::awaitable<Result<Pool>> open_pool(OpenTarget target, PoolSettings settings);

}  // namespace morvex::db::sqlite

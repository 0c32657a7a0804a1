// The SQLite driver's one way of lending a pooled connection to an operation for the length of one
// call on its worker. Invariant: the connection goes back to the pool (or is closed, as marked)
// once the call's result is in.
#pragma once

#include <utility>

#include "db/sqlite/pool.hpp"

namespace morvex::db::sqlite {

// call(sqlite3 *) on a connection borrowed from the pool for the call's duration; the result type
// is that of Connection::run, a Result of what the call returns.
template <class F>
auto on_connection(const Pool &pool, F call) -> decltype(std::declval<Connection &>().run(std::move(call))) {
    using Answer = typename decltype(std::declval<Connection &>().run(std::move(call)))::value_type;
    auto lease = co_await pool.acquire();
    if (!lease) co_return Answer(std::move(lease).error());
    auto connection = std::move(lease).value();
    co_return co_await connection->run(std::move(call));
}

}  // namespace morvex::db::sqlite

// A read-only transaction around user SQL that is meant to read (a table page and its count, an
// export, a statement's plan): a routine the SQL calls can write nothing, and what it changed
// inside the transaction is rolled back. Invariant: the transaction is never committed, and a
// connection whose work or rollback failed is closed rather than handed on.
#pragma once

#include <functional>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/pool.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

using ReadOnlyWork = std::function<boost::asio::awaitable<Result<void>>(Connection &connection)>;

// "BEGIN READ ONLY", `work`, "ROLLBACK" on `connection`; the error of the BEGIN or of the work.
// A failed work closes the connection (nothing else is sent: a stream may have stopped halfway),
// which ends the transaction on the server and frees whatever the session held; a failed rollback
// only costs the connection.
boost::asio::awaitable<Result<void>> read_only_transaction(PooledConnection &connection, ReadOnlyWork work);

}  // namespace morvex::db::pg_common

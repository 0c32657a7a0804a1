// The throwaway transaction of the MySQL family: a statement that must leave nothing behind (the
// export's second run of a query, a plan) runs on a session taken for it alone, inside a transaction
// that is never committed, and the session is closed afterwards, which ends the transaction.
// Invariant: such a session never goes back to the pool, so neither its read-only setting nor its
// open transaction reaches another operation.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/connection.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

// With `read_only`, the session itself is made read-only ("SET SESSION TRANSACTION READ ONLY") and
// "START TRANSACTION READ ONLY" follows; otherwise a plain "START TRANSACTION". The caller has
// marked the session to be closed.
Result<void> begin_uncommitted_transaction(Connection &connection, bool read_only);

// The first result set of `sql` inside such a transaction, on a session of `pool` that is closed
// once the call ends.
boost::asio::awaitable<Result<Rows>> query_uncommitted(const Pool &pool, std::string sql, bool read_only);

}  // namespace morvex::db::mysql_common

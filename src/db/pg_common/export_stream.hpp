// The export stream of the PostgreSQL family: one query's rows, run a second time inside a
// read-only transaction that is never committed, handed to an export sink as the server sends them.
// Invariant: only a single query reaches the server, over the extended protocol (so a text holding
// two statements can never run both), and a slow reader slows the reading of the rows.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/pool.hpp"
#include "db/stream.hpp"

namespace morvex::db::pg_common {

// Refusals (an empty text, more than one statement, no query, a client-side COPY) come before a
// connection is taken from `pool`. A failure once the query runs (the server's error, a reader that
// has gone, a second result set) closes the connection, which ends the transaction on the server.
boost::asio::awaitable<Result<void>> stream_query(const Pool &pool, std::string sql, ExportSink &sink);

}  // namespace morvex::db::pg_common

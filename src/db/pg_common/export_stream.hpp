// The export streams of the PostgreSQL family: one query's rows, run a second time, and a table's
// rows, each inside a read-only transaction that is never committed, handed to an export sink as
// the server sends them. Invariant: only a single statement reaches the server, over the extended
// protocol (so a text holding two statements can never run both), nothing it calls can write, and
// a slow reader slows the reading of the rows.
#pragma once

#include <chrono>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/pool.hpp"
#include "db/pg_common/script_run.hpp"
#include "db/stream.hpp"

namespace morvex::db::pg_common {

// Refusals (an empty text, more than one statement, no query, a client-side COPY) come before a
// connection is taken from `pool`. A failure once the query runs (the server's error, a reader that
// has gone, a second result set) closes the connection, which ends the transaction on the server.
// Either stream ends with a communication error when the server sends nothing for `silence_limit`.
// The query may read a view or call a routine that leaves state on the session: on PostgreSQL the
// connection goes back to the pool only once the session check found it unchanged.
boost::asio::awaitable<Result<void>> stream_query(const Pool &pool, std::string sql, ExportSink &sink,
                                                  PgSessionKind server,
                                                  std::chrono::seconds silence_limit = export_silence_limit);

// A table's rows for the table export in one statement (one snapshot, no page skipping the rows
// before its offset), in the request's sort, as the server sends them. The filter is checked before
// a connection is taken; on PostgreSQL the relation's kind is read first, and the session a filter
// ran on, or that read a view (any relation but stored rows alone, as for a page), goes back to the
// pool only once the session check found it unchanged. A failure once the statement runs closes the
// connection.
boost::asio::awaitable<Result<void>> stream_table(const Pool &pool, const TableRowsRequest &request, ExportSink &sink,
                                                  PgSessionKind server,
                                                  std::chrono::seconds silence_limit = export_silence_limit);

}  // namespace morvex::db::pg_common

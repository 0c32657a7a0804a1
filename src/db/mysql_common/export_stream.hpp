// The export streams of the MySQL family: one query's rows, run a second time, and a table's rows
// in one statement, each inside a transaction that is never committed, on an export session of its
// own (export_session.hpp), and handed to an export sink as the server sends them.
// Invariant: the session is never a pool's (neither its default database nor its open transaction
// reaches another operation), and the server's rows are read only as fast as the sink takes them.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/pool.hpp"
#include "db/stream.hpp"

namespace morvex::db::mysql_common {

// Whether the statement begins (after comments) with a keyword of a query that only reads: SELECT,
// SHOW, DESCRIBE, DESC, EXPLAIN, WITH, TABLE or VALUES, as a plain prefix.
bool is_export_query(std::string_view statement);

// Refusals (an empty text, more than one statement, not a query) come before a session is opened
// the way `pool` opens its own. A blank `database` keeps the connection's default database.
// `read_only` declares the transaction read-only. A second result set with rows, a sink whose
// reader has gone and every error of the server end the run with that failure; so does a server
// that sends nothing for `silence_limit`, with server_silence_error.
boost::asio::awaitable<Result<void>> stream_query(const Pool &pool, std::string database, std::string sql,
                                                  ExportSink &sink, bool read_only,
                                                  std::chrono::seconds silence_limit = export_silence_limit);

// A table's rows for the table export in one statement (one snapshot, no page skipping the rows
// before its offset): the page statement of paging.hpp without its LIMIT and OFFSET, and the
// request's limit as its LIMIT. The filter is refused before the session is opened, or as the
// session reads backslashes before anything is sent; `read_only` and the ends as for stream_query.
boost::asio::awaitable<Result<void>> stream_table(const Pool &pool, const TableRowsRequest &request, ExportSink &sink,
                                                  bool read_only,
                                                  std::chrono::seconds silence_limit = export_silence_limit);

}  // namespace morvex::db::mysql_common

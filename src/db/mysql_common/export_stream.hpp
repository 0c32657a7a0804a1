// The export stream of the MySQL family: one query's rows, run a second time on a connection of its
// own inside a transaction that is never committed, handed to an export sink as the server sends them.
// Invariant: the connection never goes back to the pool (neither its default database nor its open
// transaction reaches another operation), and the server's rows are read only as fast as the sink
// takes them.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/pool.hpp"
#include "db/stream.hpp"

namespace morvex::db::mysql_common {

// Whether the statement begins (after comments) with a keyword of a query that only reads: SELECT,
// SHOW, DESCRIBE, DESC, EXPLAIN, WITH, TABLE or VALUES, as a plain prefix.
bool is_export_query(std::string_view statement);

// Refusals (an empty text, more than one statement, not a query) come before a connection is taken
// from `pool`. A blank `database` keeps the connection's default database. `read_only` declares
// the transaction read-only. A second result set with rows, a sink whose reader has gone and every
// error of the server end the run with that failure.
boost::asio::awaitable<Result<void>> stream_query(const Pool &pool, std::string database, std::string sql,
                                                  ExportSink &sink, bool read_only);

}  // namespace morvex::db::mysql_common

// Streaming one query's rows from a SQLite connection into an export sink, in read-only mode
// (PRAGMA query_only) so that a statement that passed the keyword test still cannot write.
// Invariant: the connection leaves here writable again, or `keep_connection` is false.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "db/sqlite/connection.hpp"
#include "db/stream.hpp"
#include "runtime/result.hpp"

namespace morvex::db::sqlite {

struct StreamOutcome {
    Result<void> result;
    bool keep_connection = true;  // false when query_only could not be switched off again
};

boost::asio::awaitable<StreamOutcome> stream_statement(Connection &connection, std::string statement, ExportSink &sink);

}  // namespace morvex::db::sqlite

// Streaming one query's rows from a SQLite connection into an export sink, in read-only mode
// (PRAGMA query_only) so that a statement that passed the keyword test still cannot write, and with
// no PRAGMA that sets a value or checkpoints, which query_only does not stop.
// Invariant: the connection leaves here writable and in the session state it came with, or
// `keep_connection` is false.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "db/sqlite/connection.hpp"
#include "db/stream.hpp"
#include "runtime/result.hpp"

namespace morvex::db::sqlite {

struct StreamOutcome {
    Result<void> result;
    // False when query_only could not be switched off again, or the session state is not the one
    // read before the export (or could not be read).
    bool keep_connection = true;
};

boost::asio::awaitable<StreamOutcome> stream_statement(Connection &connection, std::string statement, ExportSink &sink);

}  // namespace morvex::db::sqlite

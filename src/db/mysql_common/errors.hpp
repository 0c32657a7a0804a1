// The error texts of the MySQL-family client layer, in the forms of db/client_errors.hpp.
// Invariant: only what Connector/C or the server reports passes through, never a text the program
// was given to connect with (the password in particular).
#pragma once

#include <mysql.h>

#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// The last failure on `handle`: the server's refusal as "error returned from database: CODE
// (SQLSTATE): message", a failed TLS handshake or certificate check as the TLS form, and the
// client's own failures (unreachable, lost connection) as the communication form. A failure the
// client recorded no reason for says so, never an empty server error. On a session opened with a
// read time-out, a read that waited that long is server_silence_error.
Error client_error(MYSQL &handle);
// The last failure of a prepared statement on `connection`, in the same forms. A row that could not
// be read (the server's error after the first rows, a lost connection) is recorded on the
// connection, not on the statement: that failure is taken from there.
Error statement_error(MYSQL_STMT &statement, MYSQL &connection);

}  // namespace morvex::db::mysql_common

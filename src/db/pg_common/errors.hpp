// The error texts of the PostgreSQL client layer, in the four forms the interface recognises:
// "error returned from database: ", "error communicating with database: ", "error occurred while
// attempting to establish a TLS connection: " and "error with configuration: ".
// Invariant: libpq's whole error message never passes through (a server error's full text quotes
// the statement); a server error gives its primary message, libpq's own failure its first line.
#pragma once

#include <string_view>

#include <libpq-fe.h>

#include "db/client_errors.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

using db::communication_error;
using db::configuration_error;
using db::database_error;
using db::tls_error;

// A failed reply: the server's primary message when the server sent the error, else libpq's own
// first line (a lost connection, a protocol failure) as a communication error.
Error reply_error(const PGresult &reply, const PGconn &connection);
// libpq's own failure outside any reply (sending, reading, a lost connection).
Error client_error(const PGconn &connection);
// A connection attempt that failed while libpq was in `stage`: the server's refusal (login,
// missing database) as a database error, a failure while negotiating TLS as a TLS error, and
// anything else (resolving, connecting, a dropped line) as a communication error.
Error connect_error(const PGconn &connection, ConnStatusType stage);

// Why a statement or parameter holding U+0000 is refused before libpq would cut it short.
Error nul_character_refused(std::string_view what);

}  // namespace morvex::db::pg_common

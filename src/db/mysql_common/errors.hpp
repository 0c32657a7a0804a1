// The error texts of the MySQL-family client layer, in the forms of db/client_errors.hpp.
// Invariant: only what Connector/C or the server reports passes through, never a text the program
// was given to connect with (the password in particular).
#pragma once

#include <mysql.h>

#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// The last failure on `handle`: the server's refusal as "error returned from database: CODE
// (SQLSTATE): message", a failed TLS handshake or certificate check as the TLS form, and the
// client's own failures (unreachable, lost connection) as the communication form.
Error client_error(MYSQL &handle);
// The last failure of a prepared statement, in the same forms.
Error statement_error(MYSQL_STMT &statement);

}  // namespace morvex::db::mysql_common

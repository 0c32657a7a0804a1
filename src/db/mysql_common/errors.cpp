#include "db/mysql_common/errors.hpp"

#include <errmsg.h>
#include <fmt/format.h>

#include <cerrno>
#include <chrono>

#include "db/client_errors.hpp"

namespace morvex::db::mysql_common {
namespace {

// Connector/C numbers its own errors 2000-2999 (the classic client range) and 5000-5999 (its own
// additions); every other number is the server's.
bool is_client_error(unsigned code) { return (code >= 2000 && code < 3000) || (code >= 5000 && code < 6000); }

Error error_from(unsigned code, const char *sqlstate, const char *message) {
    if (code == 0) return communication_error("the client library reported a failure without its reason");
    if (!is_client_error(code)) return database_error(fmt::format("{} ({}): {}", code, sqlstate, message));
    if (code == CR_SSL_CONNECTION_ERROR) return tls_error(message);
    return communication_error(message);
}

}  // namespace

Error client_error(MYSQL &handle) {
    const int system_error = errno;  // what the failed call left, before any other call
    const unsigned code = mysql_errno(&handle);
    unsigned read_timeout = 0;
    mysql_get_optionv(&handle, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
    // The client reports a read that timed out as a lost connection (over TLS as a TLS error) and
    // leaves ETIMEDOUT in errno.
    if (read_timeout > 0 && system_error == ETIMEDOUT && (code == CR_SERVER_LOST || code == CR_SSL_CONNECTION_ERROR))
        return server_silence_error(std::chrono::seconds(read_timeout));
    return error_from(code, mysql_sqlstate(&handle), mysql_error(&handle));
}

Error statement_error(MYSQL_STMT &statement, MYSQL &connection) {
    if (mysql_stmt_errno(&statement) == 0) return client_error(connection);
    return error_from(mysql_stmt_errno(&statement), mysql_stmt_sqlstate(&statement), mysql_stmt_error(&statement));
}

}  // namespace morvex::db::mysql_common

#include "db/mysql_common/errors.hpp"

#include <errmsg.h>
#include <fmt/format.h>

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
    return error_from(mysql_errno(&handle), mysql_sqlstate(&handle), mysql_error(&handle));
}

Error statement_error(MYSQL_STMT &statement, MYSQL &connection) {
    if (mysql_stmt_errno(&statement) == 0) return client_error(connection);
    return error_from(mysql_stmt_errno(&statement), mysql_stmt_sqlstate(&statement), mysql_stmt_error(&statement));
}

}  // namespace morvex::db::mysql_common

/*
 * Sorts errors into those that end a connection and those it survives, by kind or, once only text
 * remains, by phrase.
 */
#include "db/mssql/client_error.hpp"

namespace morvex::db::mssql {

bool mssql_connection_broken(const ClientError &error) {
    return error.kind == ClientErrorKind::Io || error.kind == ClientErrorKind::Protocol ||
           error.kind == ClientErrorKind::Cancelled;
}

bool mssql_connection_broken(const Error &error) {
    return error.message.find("connection was left out of sync") != std::string::npos;
}

}  // namespace morvex::db::mssql

/*
 * Builds each error by putting a fixed prefix before the caller's text. That text is a format
 * argument, not part of the format, so braces in a server's message are copied as they stand.
 */
#include "db/client_errors.hpp"

#include <fmt/format.h>

namespace morvex::db {

Error database_error(std::string_view server_message) {
    return make_error(fmt::format("error returned from database: {}", server_message));
}

Error communication_error(std::string_view detail) {
    return make_error(fmt::format("error communicating with database: {}", detail));
}

Error tls_error(std::string_view detail) {
    return make_error(fmt::format("error occurred while attempting to establish a TLS connection: {}", detail));
}

Error configuration_error(std::string_view detail) {
    return make_error(fmt::format("error with configuration: {}", detail));
}

// Goes through communication_error to carry its prefix: 30 seconds give "error communicating with
// database: the server sent nothing for 30s".
Error server_silence_error(std::chrono::seconds limit) {
    return communication_error(fmt::format("the server sent nothing for {}s", limit.count()));
}

}  // namespace morvex::db

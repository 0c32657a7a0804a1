#include "db/cassandra/cql/connection_errors.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace morvex::db::cassandra::cql {

namespace {

constexpr std::string_view server_prefix = "The Cassandra server at ";
constexpr std::string_view request_time_out_suffix = " (request time-out)";

// "5 seconds", "1 second", "250 milliseconds".
std::string limit_text(std::chrono::steady_clock::duration limit) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    if (milliseconds % 1000 != 0) return fmt::format("{} millisecond{}", milliseconds, milliseconds == 1 ? "" : "s");
    const auto seconds = milliseconds / 1000;
    return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
}

}  // namespace

Error could_not_resolve(std::string_view host, std::string_view reason) {
    return make_error(fmt::format("Could not resolve the Cassandra host '{}': {}", host, reason));
}

Error could_not_connect(std::string_view contact_point, std::string_view reason) {
    return make_error(fmt::format("Could not connect to the Cassandra server at {}: {}", contact_point, reason));
}

Error connect_timed_out(std::string_view contact_point, std::chrono::steady_clock::duration limit) {
    return make_error(fmt::format("Could not connect to the Cassandra server at {}: no answer within {} (connect "
                                  "time-out)",
                                  contact_point, limit_text(limit)));
}

Error request_timed_out(std::string_view contact_point, std::chrono::steady_clock::duration limit) {
    return make_error(fmt::format("{}{} did not answer within {}{}", server_prefix, contact_point, limit_text(limit),
                                  request_time_out_suffix));
}

bool is_request_time_out(const Error &error) {
    return error.message.starts_with(server_prefix) && error.message.ends_with(request_time_out_suffix);
}

Error connection_closed(std::string_view contact_point) {
    return make_error(fmt::format("The Cassandra server at {} closed the connection", contact_point));
}

Error connection_torn(std::string_view contact_point) {
    return make_error(fmt::format("The connection to the Cassandra server at {} was closed in the middle of a response",
                                  contact_point));
}

Error connection_failed(std::string_view contact_point, std::string_view reason) {
    return make_error(fmt::format("The connection to the Cassandra server at {} failed: {}", contact_point, reason));
}

Error connection_dropped(std::string_view contact_point) {
    return make_error(fmt::format("The connection to the Cassandra server at {} was closed", contact_point));
}

Error no_free_stream(std::string_view contact_point) {
    return make_error(
        fmt::format("Too many requests are waiting for the Cassandra server at {}; try again later", contact_point));
}

Error connection_silent(std::string_view contact_point, std::chrono::steady_clock::duration limit) {
    return make_error(fmt::format("The Cassandra server at {} stopped answering: no answer to a check within {}; "
                                  "the connection was closed",
                                  contact_point, limit_text(limit)));
}

}  // namespace morvex::db::cassandra::cql

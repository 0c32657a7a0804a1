/*
 * Builds the messages for a connection that could not be made, was lost or went unanswered, and
 * tells from a finished message whether the request behind it may still have taken effect. The
 * error carries no separate mark for this: the builders and is_outcome_unknown share the text
 * constants below, and the wording itself is the signal. A builder whose failure leaves a write in
 * doubt must therefore start with one of the two prefixes and hold a phrase the check looks for.
 */
#include "db/cassandra/cql/connection_errors.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "db/cassandra/cql/wire/server_error.hpp"

namespace morvex::db::cassandra::cql {

namespace {

// is_outcome_unknown matches these pieces, spaces included, so a message that spells one out by
// hand can drift away from the check.
constexpr std::string_view server_prefix = "The Cassandra server at ";
constexpr std::string_view connection_prefix = "The connection to the Cassandra server at ";
constexpr std::string_view request_time_out_suffix = " (request time-out)";
constexpr std::string_view closed_suffix = " closed the connection";
constexpr std::string_view torn_suffix = " was closed in the middle of a response";
constexpr std::string_view failed_marker = " failed: ";
constexpr std::string_view dropped_suffix = " was closed";
constexpr std::string_view silent_marker = " stopped answering: ";

// "5 seconds", "1 second", "250 milliseconds".
std::string limit_text(std::chrono::steady_clock::duration limit) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    // A limit that is not a whole number of seconds stays in milliseconds: 1500 ms reads "1500
    // milliseconds", 2000 ms "2 seconds".
    if (milliseconds % 1000 != 0) return fmt::format("{} millisecond{}", milliseconds, milliseconds == 1 ? "" : "s");
    const auto seconds = milliseconds / 1000;
    return fmt::format("{} second{}", seconds, seconds == 1 ? "" : "s");
}

}  // namespace

Error could_not_resolve(std::string_view host, std::string_view reason) {
    return make_error(fmt::format("Could not resolve the Cassandra host '{}': {}", host, reason));
}

// The server's name comes mid-sentence here, so the text does not start with server_prefix and is
// not taken for an unknown outcome: no request was sent yet.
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

// The prefix picks the family and the ending picks the case. Phrases followed by varying text, the
// reason of a failure or the limit of a silent server, cannot be matched at the end and are
// searched for instead.
bool is_outcome_unknown(const Error &error) {
    if (is_unconfirmed_write(error)) return true;
    const std::string_view text = error.message;
    if (text.starts_with(server_prefix)) {
        return text.ends_with(request_time_out_suffix) || text.ends_with(closed_suffix) ||
               text.find(silent_marker) != std::string_view::npos;
    }
    if (text.starts_with(connection_prefix)) {
        return text.ends_with(torn_suffix) || text.ends_with(dropped_suffix) ||
               text.find(failed_marker) != std::string_view::npos;
    }
    return false;
}

Error connection_closed(std::string_view contact_point) {
    return make_error(fmt::format("{}{}{}", server_prefix, contact_point, closed_suffix));
}

// The read loop reports this when bytes of a header or body are still owed, and connection_closed
// when the stream ends between two responses.
Error connection_torn(std::string_view contact_point) {
    return make_error(fmt::format("{}{}{}", connection_prefix, contact_point, torn_suffix));
}

Error connection_failed(std::string_view contact_point, std::string_view reason) {
    return make_error(fmt::format("{}{}{}{}", connection_prefix, contact_point, failed_marker, reason));
}

Error connection_dropped(std::string_view contact_point) {
    return make_error(fmt::format("{}{}{}", connection_prefix, contact_point, dropped_suffix));
}

// The link returns this before it queues the request, so nothing reached the server; the wording
// matches neither prefix and the outcome counts as known.
Error no_free_stream(std::string_view contact_point) {
    return make_error(
        fmt::format("Too many requests are waiting for the Cassandra server at {}; try again later", contact_point));
}

// Given to requests still waiting when the liveness check fails; any of them may have been carried
// out, hence the silent marker.
Error connection_silent(std::string_view contact_point, std::chrono::steady_clock::duration limit) {
    return make_error(fmt::format("{}{}{}no answer to a check within {}; the connection was closed", server_prefix,
                                  contact_point, silent_marker, limit_text(limit)));
}

}  // namespace morvex::db::cassandra::cql

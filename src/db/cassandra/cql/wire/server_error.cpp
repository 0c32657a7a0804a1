/*
 * Reads the code and message of an ERROR and turns them into the one text that callers get. The
 * code itself is not carried on in the Error, so server_error_text records an unconfirmed write as
 * a suffix of the text, and is_unconfirmed_write recognises it by that suffix. The two functions
 * must therefore keep using the same constants.
 */
#include "db/cassandra/cql/wire/server_error.hpp"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "db/cassandra/cql/wire/body_reader.hpp"

namespace morvex::db::cassandra::cql {

namespace {

const char *code_name(std::int32_t code) {
    switch (code) {
    case error_codes::server_error: return "Server error";
    case error_codes::protocol_error: return "Protocol error";
    case error_codes::authentication_error: return "Authentication error";
    case error_codes::unavailable: return "Unavailable";
    case error_codes::overloaded: return "Overloaded";
    case error_codes::is_bootstrapping: return "Is bootstrapping";
    case error_codes::truncate_error: return "Truncate error";
    case error_codes::write_timeout: return "Write timeout";
    case error_codes::read_timeout: return "Read timeout";
    case error_codes::read_failure: return "Read failure";
    case error_codes::function_failure: return "Function failure";
    case error_codes::write_failure: return "Write failure";
    case error_codes::syntax_error: return "Syntax error";
    case error_codes::unauthorized: return "Unauthorized";
    case error_codes::invalid: return "Invalid";
    case error_codes::config_error: return "Config error";
    case error_codes::already_exists: return "Already exists";
    case error_codes::unprepared: return "Unprepared";
    // A code without a name here is still reported, and its number appears beside this text when
    // the server sent no message.
    default: return "Unknown error";
    }
}

// Marks the text of a write the node took but could not confirm: its replicas may hold it.
constexpr std::string_view write_time_out_suffix = " (write time-out)";
constexpr std::string_view write_failure_suffix = " (write failure)";

}  // namespace

Result<ServerError> decode_server_error(ByteView message) {
    BodyReader reader(message);
    auto code = reader.read_int();
    if (!code) return std::move(code).error();
    auto text = reader.read_string();
    if (!text) return std::move(text).error();
    return ServerError{*code, std::move(text).value()};
}

Error server_error_text(const ServerError &error) {
    // The width of 6 in {:#06x} includes the 0x prefix, so code 10 is shown as 0x000a and an
    // overloaded server as 0x1001.
    auto text = error.message.empty()
                    ? fmt::format("The Cassandra server reported an error without a message: {} ({:#06x})",
                                  code_name(error.code), error.code)
                    : error.message;
    // Appended to the fallback sentence as well, so the mark is there even when the server's
    // message was empty.
    if (error.code == error_codes::write_timeout) text += write_time_out_suffix;
    if (error.code == error_codes::write_failure) text += write_failure_suffix;
    return make_error(std::move(text));
}

// Looks at the end of the text, so wording may be put in front of an error without harm, but
// anything appended after the suffix makes this return false.
bool is_unconfirmed_write(const Error &error) {
    return error.message.ends_with(write_time_out_suffix) || error.message.ends_with(write_failure_suffix);
}

}  // namespace morvex::db::cassandra::cql

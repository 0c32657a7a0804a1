// The ERROR message: the server's error code and its own message, which is the text callers see
// (Cassandra's wording, such as "Provided username cassandra and/or password are incorrect").
// Invariant: the text is the server's message unchanged whenever it sent one, but for a write the
// node took and could not confirm, which says so after it.
#pragma once

#include <cstdint>
#include <string>

#include "db/cassandra/cql/wire/primitives.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

namespace error_codes {
inline constexpr std::int32_t server_error = 0x0000;
inline constexpr std::int32_t protocol_error = 0x000A;
inline constexpr std::int32_t authentication_error = 0x0100;
inline constexpr std::int32_t unavailable = 0x1000;
inline constexpr std::int32_t overloaded = 0x1001;
inline constexpr std::int32_t is_bootstrapping = 0x1002;
inline constexpr std::int32_t truncate_error = 0x1003;
inline constexpr std::int32_t write_timeout = 0x1100;
inline constexpr std::int32_t read_timeout = 0x1200;
inline constexpr std::int32_t read_failure = 0x1300;
inline constexpr std::int32_t function_failure = 0x1400;
inline constexpr std::int32_t write_failure = 0x1500;
inline constexpr std::int32_t syntax_error = 0x2000;
inline constexpr std::int32_t unauthorized = 0x2100;
inline constexpr std::int32_t invalid = 0x2200;
inline constexpr std::int32_t config_error = 0x2300;
inline constexpr std::int32_t already_exists = 0x2400;
inline constexpr std::int32_t unprepared = 0x2500;
}  // namespace error_codes

struct ServerError {
    std::int32_t code = error_codes::server_error;
    std::string message;
};

// The code and message at the start of an ERROR message; what follows them (the details some
// codes add) is not needed for the text.
Result<ServerError> decode_server_error(ByteView message);

// The text for callers: the server's message, or for an empty one a sentence naming the code;
// after a Write_timeout's " (write time-out)", after a Write_failure's " (write failure)".
Error server_error_text(const ServerError &error);
// Whether `error` is server_error_text's for a Write_timeout or Write_failure: the coordinator
// took the write and some replicas may hold it, so its outcome is unknown.
bool is_unconfirmed_write(const Error &error);

}  // namespace morvex::db::cassandra::cql

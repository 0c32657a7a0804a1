// The four forms of a database client layer's error texts that the interface recognises, shared by
// every server family: "error returned from database: ", "error communicating with database: ",
// "error occurred while attempting to establish a TLS connection: " and "error with configuration: ".
// Invariant: these prefixes are matched by the interface; change them only together with it.
#pragma once

#include <chrono>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::db {

Error database_error(std::string_view server_message);
Error communication_error(std::string_view detail);
Error tls_error(std::string_view detail);
Error configuration_error(std::string_view detail);

// The communication error of a read that heard nothing from the server for `limit`: "the server
// sent nothing for {}s".
Error server_silence_error(std::chrono::seconds limit);

}  // namespace morvex::db

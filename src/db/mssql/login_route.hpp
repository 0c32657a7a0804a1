// Where a connection's login ended up. db-lib follows a server's routing answer inside its login
// (it closes the connection and logs in again at the address the server named) and offers no way
// to refuse it first; a connection whose socket is not at the configured host and port was routed.
// Invariant: only an address that provably differs (another port, or one the configured host does
// not resolve to) counts as routed; when the answer cannot be told, the connection is not refused.
#pragma once

#include <optional>
#include <string>

#include "db/mssql/client_config.hpp"

namespace morvex::db::mssql {

// The address ("host:port", the host as a numeric address, an IPv6 one in brackets) that `socket`
// is connected to, when it is not one of the configured host and port.
std::optional<std::string> routed_address(int socket, const ClientConfig &config);

}  // namespace morvex::db::mssql

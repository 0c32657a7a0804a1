/*
 * Resolves the configured host and port through getaddrinfo, for stream sockets of either IP
 * family, and gives the resulting list an owner that frees it.
 */
#include "db/mssql/host_addresses.hpp"

#include <string>

namespace morvex::db::mssql {

HostAddresses configured_addresses(const ClientConfig &config) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const auto port = std::to_string(config.port);
    if (getaddrinfo(connect_host(config).c_str(), port.c_str(), &hints, &found) != 0) return nullptr;
    return HostAddresses(found);
}

}  // namespace morvex::db::mssql

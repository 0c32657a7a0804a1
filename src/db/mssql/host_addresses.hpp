// The addresses the configured host resolves to, as db-lib resolves it for its own connection.
#pragma once

#include <netdb.h>

#include <memory>

#include "db/mssql/client_config.hpp"

namespace morvex::db::mssql {

struct AddressesDeleter {
    void operator()(addrinfo *addresses) const noexcept { freeaddrinfo(addresses); }
};
using HostAddresses = std::unique_ptr<addrinfo, AddressesDeleter>;

// The TCP addresses of connect_host(config) at config.port, in the resolver's order; none when the
// name resolves to nothing (or cannot be resolved now).
HostAddresses configured_addresses(const ClientConfig &config);

}  // namespace morvex::db::mssql

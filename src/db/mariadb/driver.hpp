// MariaDbDriver: the DatabaseDriver of MariaDB servers, on the frame the MySQL family shares. Without TLS
// it still uses TLS when the server offers it (without checking the certificate).
// Invariant: everything but the TLS mode without ssl comes from the shared frame.
#pragma once

#include "db/mysql_common/driver.hpp"

namespace morvex::db::mariadb {

inline constexpr mysql_common::SslMode mariadb_without_tls = mysql_common::SslMode::Preferred;

class MariaDbDriver final : public mysql_common::MySqlFamilyDriver {
public:
    // Opens the pool and its first connection; fails with the client's message.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);

    using MySqlFamilyDriver::MySqlFamilyDriver;
};

}  // namespace morvex::db::mariadb

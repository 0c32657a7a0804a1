// MariaDbDriver: the DatabaseDriver of MariaDB servers, on the frame the MySQL family shares. Without TLS
// it still uses TLS when the server offers it (without checking the certificate); its sessions name
// their statement runs, so a cancel stops only the run it names.
// Invariant: everything but the TLS mode without ssl, the session list and its cancel comes from the
// shared frame.
#pragma once

#include "db/mysql_common/driver.hpp"

namespace morvex::db::mariadb {

inline constexpr mysql_common::SslMode mariadb_without_tls = mysql_common::SslMode::Preferred;

class MariaDbDriver final : public mysql_common::MySqlFamilyDriver {
public:
    // Opens the pool and its first connection; fails with the client's message.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);

    using MySqlFamilyDriver::MySqlFamilyDriver;

    Task<std::vector<records::SessionInfo>> get_server_activity() override;
    Task<void> cancel_query(const records::CancelQueryRequest &request) override;
};

}  // namespace morvex::db::mariadb

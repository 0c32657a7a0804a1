// MySqlDriver: the DatabaseDriver of MySQL servers, on the frame the MySQL family shares. Without TLS
// it never uses TLS; its lock view reads row locks first.
// Invariant: everything but the TLS mode without ssl and the lock view comes from the shared frame.
#pragma once

#include "db/mysql_common/driver.hpp"

namespace morvex::db::mysql {

inline constexpr mysql_common::SslMode mysql_without_tls = mysql_common::SslMode::Disabled;

class MySqlDriver final : public mysql_common::MySqlFamilyDriver {
public:
    // Opens the pool and its first connection; fails with the client's message.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);

    using MySqlFamilyDriver::MySqlFamilyDriver;

    // The Performance Schema's row locks, else the transaction rows of the shared frame.
    Task<std::vector<records::LockInfo>> get_locks() override;
};

}  // namespace morvex::db::mysql

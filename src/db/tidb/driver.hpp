// TiDbDriver: the DatabaseDriver of TiDB servers, on the frame the MySQL family shares. Without TLS
// it never uses TLS.
// Invariant: everything but the TLS mode without ssl and the overrides below comes from the shared
// frame.
#pragma once

#include "db/mysql_common/driver.hpp"

namespace morvex::db::tidb {

inline constexpr mysql_common::SslMode tidb_without_tls = mysql_common::SslMode::Disabled;

class TiDbDriver final : public mysql_common::MySqlFamilyDriver {
public:
    // Opens the pool and its first connection; fails with the client's message.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);

    using MySqlFamilyDriver::MySqlFamilyDriver;

    // TiDB lists neither triggers nor routines: both answer an empty list without a statement.
    Task<std::vector<records::FunctionInfo>> list_functions(const std::string &database,
                                                            const std::string &schema) override;
    Task<std::vector<records::TriggerInfo>> list_triggers(const std::string &database, const std::string &schema,
                                                          const std::string &table) override;
    // Transactions without the process list: no row names a user.
    Task<std::vector<records::LockInfo>> get_locks() override;
};

}  // namespace morvex::db::tidb

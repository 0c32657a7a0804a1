// TiDbDriver: the DatabaseDriver of TiDB servers, on the frame the MySQL family shares. Without TLS
// it never uses TLS.
// Invariant: everything but the TLS mode without ssl and the operations overridden here comes from
// the shared frame.
#pragma once

#include "db/mysql_common/driver.hpp"

namespace morvex::db::tidb {

inline constexpr mysql_common::SslMode tidb_without_tls = mysql_common::SslMode::Disabled;

class TiDbDriver final : public mysql_common::MySqlFamilyDriver {
public:
    // Opens the pool and its first connection; fails with the client's message.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);

    using MySqlFamilyDriver::MySqlFamilyDriver;

    // Statistics: TiDB reports no InnoDB counters, and keeps its statement statistics in its own
    // statement summary.
    Task<records::DatabaseStats> get_database_stats() override;
    Task<records::QueryStats> get_query_stats() override;
};

}  // namespace morvex::db::tidb

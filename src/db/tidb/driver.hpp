// TiDbDriver: the DatabaseDriver of TiDB servers, on the frame the MySQL family shares. Without TLS
// it never uses TLS.
// Invariant: everything but the TLS mode without ssl comes from the shared frame.
#pragma once

#include "db/mysql_common/driver.hpp"

namespace morvex::db::tidb {

inline constexpr mysql_common::SslMode tidb_without_tls = mysql_common::SslMode::Disabled;

class TiDbDriver final : public mysql_common::MySqlFamilyDriver {
public:
    // Opens the pool and its first connection; fails with the client's message.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);

    using MySqlFamilyDriver::MySqlFamilyDriver;

    // TiDB takes START TRANSACTION READ ONLY only with its no-op functions switched on, so its export
    // transaction is a plain one, still never committed.
    Task<void> stream_query(const std::string &database, const std::string &sql, ExportSink &sink) override;
};

}  // namespace morvex::db::tidb

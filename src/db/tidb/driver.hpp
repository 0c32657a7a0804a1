// TiDbDriver: the DatabaseDriver of TiDB servers, on the frame the MySQL family shares. Without TLS
// it never uses TLS; its plans are EXPLAIN's table, it lists no functions or triggers, its
// statistics have its own counters and statement summary, its locks come from its own transaction
// and lock-wait tables, and its export transactions are not read-only.
// Invariant: everything else comes from the shared frame.
#pragma once

#include "db/mysql_common/driver.hpp"

namespace morvex::db::tidb {

inline constexpr mysql_common::SslMode tidb_without_tls = mysql_common::SslMode::Disabled;

class TiDbDriver final : public mysql_common::MySqlFamilyDriver {
public:
    // Opens the pool and its first connection; fails with the client's message.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);

    using MySqlFamilyDriver::MySqlFamilyDriver;

    // The plan table of "EXPLAIN <sql>"; the database is not used.
    Task<records::ExplainResult> explain_query(const std::string &database, const std::string &sql) override;
    // TiDB lists neither triggers nor routines: both answer an empty list without a statement.
    Task<std::vector<records::FunctionInfo>> list_functions(const std::string &database,
                                                            const std::string &schema) override;
    Task<std::vector<records::TriggerInfo>> list_triggers(const std::string &database, const std::string &schema,
                                                          const std::string &table) override;

    // Statistics: TiDB reports no InnoDB counters, and keeps its statement statistics in its own
    // statement summary.
    Task<records::DatabaseStats> get_database_stats() override;
    Task<records::QueryStats> get_query_stats() override;
    // The node's transactions and the cluster's lock waits, pids whole.
    Task<std::vector<records::LockInfo>> get_locks() override;
    // TiDB takes START TRANSACTION READ ONLY only with its no-op functions switched on, so its export
    // transactions are plain ones, still never committed.
    Task<void> stream_query(const std::string &database, const std::string &sql, ExportSink &sink) override;
    Task<void> stream_table_rows(const TableRowsRequest &request, ExportSink &sink) override;

protected:
    // For the same reason its filtered pages run in a plain transaction, rolled back all the same.
    bool takes_read_only_transactions() const override { return false; }
};

}  // namespace morvex::db::tidb

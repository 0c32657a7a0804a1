// CockroachDbDriver: the DatabaseDriver of CockroachDB clusters, which speak the PostgreSQL
// protocol; it shares PostgreSQL's frame. Without TLS it connects in plain text, and it falls back
// to the database "defaultdb". Invariant: cockroach_url is for display and tests only; connections
// are made from the configuration's own fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/pg_common/driver.hpp"

namespace morvex::db::cockroachdb {

inline constexpr pg_common::ServerKind cockroach_kind{"CockroachDB", "defaultdb", pg_common::SslMode::Disable,
                                                      pg_common::PgSessionKind::Cockroach};

class CockroachDbDriver final : public pg_common::PgDriver {
public:
    // Opens the main pool and its first connection; fails with the client's message.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);

    CockroachDbDriver(records::ConnectionConfig config, pg_common::Pool main_pool)
        : PgDriver(cockroach_kind, std::move(config), std::move(main_pool)) {}

    // Its catalog has no partitioning or sizes to read, and its columns come from
    // information_schema without the hidden ones.
    Task<std::vector<records::TableInfo>> list_tables(const std::string &database, const std::string &schema) override;
    Task<std::vector<records::ColumnInfo>> list_columns(const std::string &database, const std::string &schema,
                                                        const std::string &table) override;
    Task<std::vector<records::SchemaGraphTable>> get_schema_graph(const std::string &database,
                                                                  const std::string &schema) override;
    // Always empty, at once: CockroachDB has no triggers.
    Task<std::vector<records::TriggerInfo>> list_triggers(const std::string &database, const std::string &schema,
                                                          const std::string &table) override;
    // The lines of its text plan under one node; a text that would make it EXPLAIN ANALYZE is refused.
    Task<records::ExplainResult> explain_query(const std::string &database, const std::string &sql) override;

    // Monitoring: its sessions are the cluster's, named by session id, and a cancel stops what a
    // session runs; its settings rows may leave every column but the name NULL, and it has no
    // statement statistics (a fixed answer, nothing sent).
    Task<std::vector<records::SessionInfo>> get_server_activity() override;
    Task<void> cancel_query(const records::CancelQueryRequest &request) override;
    Task<std::vector<records::ServerSetting>> get_server_config() override;
    Task<records::QueryStats> get_query_stats() override;
    // Statistics: a snapshot without the database counters (0), a table's name and row estimate
    // without sizes ("N/A") or maintenance state (null).
    Task<records::DatabaseStats> get_database_stats() override;
    Task<records::TableStats> get_table_stats(const std::string &database, const std::string &schema,
                                              const std::string &table) override;
    // Roles: only the options CockroachDB has (no SUPERUSER, no CONNECTION LIMIT), the password
    // written as typed rather than as a verifier.
    Task<void> create_role(const records::CreateRoleRequest &request) override;
    Task<void> alter_role(const records::AlterRoleRequest &request) override;
};

std::string cockroach_url(const records::ConnectionConfig &config, std::string_view database);

}  // namespace morvex::db::cockroachdb

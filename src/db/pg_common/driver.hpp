// PgDriver: the frame the PostgreSQL and CockroachDB drivers share: the driver's copy of its
// configuration, the main pool of the default database, the monitoring pool beside it, the
// per-database pools, and the bodies of the operations that are the same for both kinds.
// Invariant: nothing but the per-database cache changes after construction, and no error text a
// driver returns holds the configuration's password.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "db/db_pools.hpp"
#include "db/driver.hpp"
#include "db/pg_common/connect_params.hpp"
#include "db/pg_common/pool.hpp"
#include "db/pg_common/script_run.hpp"
#include "records/connection_config.hpp"

namespace morvex::db::pg_common {

// What tells the two kinds apart at the frame's level.
struct ServerKind {
    std::string_view display_name;       // "PostgreSQL"; names the kind in messages
    std::string_view fallback_database;  // connected to when the configuration names no database
    SslMode without_tls;                 // the TLS mode when the configuration's ssl is off
    PgSessionKind session;               // what a cancellable script run records to cancel by
};

class PgDriver : public DatabaseDriver {
public:
    // Opens the main pool of the configuration's default database and its first connection (the
    // server check), within the pool's acquire time-out.
    static boost::asio::awaitable<Result<Pool>> open_main_pool(const ServerKind &kind,
                                                               const records::ConnectionConfig &config);

    PgDriver(const ServerKind &kind, records::ConnectionConfig config, Pool main_pool);

    // The main pool for "" and for the default database (byte for byte); otherwise that
    // database's pool, created on first use and cached (at most 4, least recently used closed).
    boost::asio::awaitable<Result<Pool>> pool_for_database(const std::string &database);

    const records::ConnectionConfig &config() const { return config_; }
    const std::string &default_database() const { return default_database_; }
    const Pool &main_pool() const { return main_pool_; }
    // On the default database like the main pool, for the server views and the session cancel only.
    const Pool &monitoring_pool() const { return monitoring_pool_; }

    Task<std::vector<records::DatabaseInfo>> list_databases() override;
    Task<std::vector<records::SchemaInfo>> list_schemas(const std::string &database) override;
    Task<bool> test_connection() override;
    Task<records::QueryResult> execute_query(const std::string &database, const std::string &sql) override;
    Task<records::QueryResult> execute_query_cancellable(const std::string &database, const std::string &sql,
                                                         runtime::CancellationToken token) override;

    // The catalog both kinds list alike, with PostgreSQL's tables and triggers (CockroachDB overrides
    // those two). Each kind lists its own columns and schema graph.
    Task<std::vector<records::TableInfo>> list_tables(const std::string &database, const std::string &schema) override;
    Task<std::vector<records::IndexInfo>> list_indexes(const std::string &database, const std::string &schema,
                                                       const std::string &table) override;
    Task<std::vector<records::ForeignKeyInfo>> list_foreign_keys(const std::string &database, const std::string &schema,
                                                                 const std::string &table) override;
    Task<std::vector<records::ReferencedByInfo>> list_referenced_by(const std::string &database,
                                                                    const std::string &schema,
                                                                    const std::string &table) override;
    Task<std::vector<records::FunctionInfo>> list_functions(const std::string &database,
                                                            const std::string &schema) override;
    Task<std::vector<records::TriggerInfo>> list_triggers(const std::string &database, const std::string &schema,
                                                          const std::string &table) override;

    // The other operations, the same for both kinds, but for a statement's plan and a table's
    // statistics, which each kind reads its own way.
    Task<records::FetchRowsResult> fetch_rows(const std::string &database, const std::string &schema,
                                              const std::string &table, std::uint64_t offset, std::uint64_t limit,
                                              std::vector<records::SortSpec> sort,
                                              std::optional<std::string> filter) override;
    Task<records::FetchRowsResult> fetch_rows_with_columns(const std::string &database, const std::string &schema,
                                                           const std::string &table,
                                                           const std::vector<records::ColumnInfo> &columns,
                                                           std::uint64_t offset, std::uint64_t limit,
                                                           std::vector<records::SortSpec> sort,
                                                           std::optional<std::string> filter) override;
    Task<void> stream_query(const std::string &database, const std::string &sql, ExportSink &sink) override;
    Task<void> stream_table_rows(const TableRowsRequest &request, ExportSink &sink) override;
    Task<std::optional<records::ValidationError>> validate_query(const std::string &database,
                                                                 const std::string &sql) override;
    Task<std::string> get_ddl(const std::string &database, const std::string &schema, const std::string &object_name,
                              const std::string &object_type) override;
    Task<void> apply_changes(const records::DataChanges &changes) override;
    Task<void> create_table(const std::string &database, const std::string &schema, const std::string &table_name,
                            const std::vector<records::ColumnDefinition> &columns) override;
    Task<void> alter_table(const std::string &database, const std::string &schema, const std::string &table_name,
                           const std::vector<records::AlterTableOperation> &operations) override;
    Task<void> drop_object(const std::string &database, const std::string &schema, const std::string &object_name,
                           const std::string &object_type) override;
    Task<void> truncate_table(const std::string &database, const std::string &schema,
                              const std::string &table_name) override;
    Task<std::uint64_t> import_data(const std::string &database, const std::string &schema, const std::string &table,
                                    const std::vector<std::string> &columns, const records::ImportRows &rows) override;
    Task<std::vector<records::SessionInfo>> get_server_activity() override;
    Task<records::DatabaseStats> get_database_stats() override;
    Task<std::vector<records::LockInfo>> get_locks() override;
    Task<std::vector<records::ServerSetting>> get_server_config() override;
    Task<records::QueryStats> get_query_stats() override;
    Task<void> cancel_query(const records::CancelQueryRequest &request) override;
    Task<std::vector<records::RoleInfo>> list_roles() override;
    Task<void> create_role(const records::CreateRoleRequest &request) override;
    Task<void> drop_role(const std::string &name) override;
    Task<void> alter_role(const records::AlterRoleRequest &request) override;

protected:
    // `listing(pool)` on the pool of `database`; that pool's failure comes first and unchanged.
    template <class Listing>
    std::invoke_result_t<Listing, const Pool &> on_database(const std::string &database, Listing listing) {
        auto pool = co_await pool_for_database(database);
        if (!pool) co_return std::move(pool).error();
        auto running = listing(*pool);
        co_return co_await std::move(running);
    }

private:
    Error without_password(const Error &error) const;
    Task<records::QueryResult> run_script(std::string database, std::string sql, runtime::CancellationToken token,
                                          std::optional<PgSessionKind> session);

    const ServerKind &kind_;
    const records::ConnectionConfig config_;
    const std::string default_database_;
    const SslMode sslmode_;
    const Pool main_pool_;
    const Pool monitoring_pool_;
    DbPools<PoolFamily> database_pools_;
};

// The constructor of a kind's driver type: the main pool first; nothing is kept when it fails.
template <class Driver>
Task<SharedDriver> connect_driver(const ServerKind &kind, records::ConnectionConfig config) {
    auto opened = co_await PgDriver::open_main_pool(kind, config);
    if (!opened) co_return std::move(opened).error();
    co_return std::make_shared<Driver>(std::move(config), std::move(opened).value());
}

}  // namespace morvex::db::pg_common

// MySqlFamilyDriver: the frame the MySQL, MariaDB and TiDB drivers share: one pool of sessions, the
// monitoring pool beside it, and the bodies of the operations that are the same for the three
// servers. Where the servers need different SQL, the bodies decide from the server's version text,
// never from the driver's kind.
// Invariant: the two pools are the driver's only state, and no error text holds the configuration's
// password.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/driver.hpp"
#include "db/mysql_common/connect_params.hpp"
#include "db/mysql_common/pool.hpp"
#include "records/connection_config.hpp"

namespace morvex::db::mysql_common {

class MySqlFamilyDriver : public DatabaseDriver {
public:
    // Opens the pool and its first connection (nothing is sent to the server); `without_tls` is the
    // kind's TLS mode when the configuration's ssl is off. Fails with the client's message.
    static boost::asio::awaitable<Result<Pool>> open_pool(const records::ConnectionConfig &config, SslMode without_tls);

    explicit MySqlFamilyDriver(Pool pool);

    const Pool &pool() const { return pool_; }
    // Sessions like the pool's, for the server views and the session cancel only.
    const Pool &monitoring_pool() const { return monitoring_pool_; }

    Task<std::vector<records::DatabaseInfo>> list_databases() override;
    Task<std::vector<records::SchemaInfo>> list_schemas(const std::string &database) override;
    Task<std::vector<records::TableInfo>> list_tables(const std::string &database, const std::string &schema) override;
    Task<std::vector<records::ColumnInfo>> list_columns(const std::string &database, const std::string &schema,
                                                        const std::string &table) override;
    Task<std::vector<records::IndexInfo>> list_indexes(const std::string &database, const std::string &schema,
                                                       const std::string &table) override;
    Task<std::vector<records::ForeignKeyInfo>> list_foreign_keys(const std::string &database, const std::string &schema,
                                                                 const std::string &table) override;
    Task<std::vector<records::FunctionInfo>> list_functions(const std::string &database,
                                                            const std::string &schema) override;
    Task<std::vector<records::TriggerInfo>> list_triggers(const std::string &database, const std::string &schema,
                                                          const std::string &table) override;
    Task<records::TableStats> get_table_stats(const std::string &database, const std::string &schema,
                                              const std::string &table) override;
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
    Task<records::QueryResult> execute_query(const std::string &database, const std::string &sql) override;
    Task<void> stream_query(const std::string &database, const std::string &sql, ExportSink &sink) override;
    Task<void> stream_table_rows(const TableRowsRequest &request, ExportSink &sink) override;
    Task<records::QueryResult> execute_query_cancellable(const std::string &database, const std::string &sql,
                                                         runtime::CancellationToken token) override;
    Task<records::ExplainResult> explain_query(const std::string &database, const std::string &sql) override;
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
    Task<bool> test_connection() override;

protected:
    // Whether the server takes START TRANSACTION READ ONLY, in which the table pages of a filter run.
    virtual bool takes_read_only_transactions() const { return true; }

private:
    Pool pool_;
    Pool monitoring_pool_;
};

// The constructor of every kind: the pool, then the driver of type D on it.
template <class D>
Task<SharedDriver> connect_driver(const records::ConnectionConfig &config, SslMode without_tls) {
    auto pool = co_await MySqlFamilyDriver::open_pool(config, without_tls);
    if (!pool) co_return std::move(pool).error();
    co_return std::make_shared<D>(std::move(pool).value());
}

}  // namespace morvex::db::mysql_common

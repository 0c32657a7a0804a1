// MssqlDriver: the DatabaseDriver of SQL Server: the client configuration and one shared client
// connection with its session identity behind an asynchronous mutex. Every operation on the shared
// client holds the mutex for its whole exchange, reopening the client first when the slot is empty;
// after an exchange that left the connection unusable it empties the slot, and the next operation
// opens a new one. Invariant: the slot's session always belongs to its client; both are emptied and
// replaced together, and no session is kept without a client.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "db/driver.hpp"
#include "db/mssql/client.hpp"
#include "db/mssql/client_config.hpp"
#include "db/mssql/connect.hpp"
#include "db/mssql/paging.hpp"
#include "db/mssql/values.hpp"
#include "records/connection_config.hpp"
#include "runtime/async_mutex.hpp"

namespace morvex::db::mssql {

struct ClientSlot {
    ClientHandle client;
    std::optional<SessionIdentity> session;
};

class MssqlDriver final : public DatabaseDriver {
public:
    // The constructor of SQL Server connections: the client configuration, then the first client
    // with connect_client; its error is the result unchanged, and then no driver exists.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);
    // The same with another way to open clients.
    static Task<std::shared_ptr<MssqlDriver>> connect_with(ClientConfig config, ClientConnector connector);

    MssqlDriver(ClientConfig config, ClientConnector connector, OpenedClient first);

    const ClientConfig &config() const noexcept { return config_; }

    // The held client lock over a slot that holds a client. Dropping it releases the lock.
    class LockedClient {
    public:
        LockedClient(runtime::AsyncMutex::Guard guard, ClientSlot &slot) : guard_(std::move(guard)), slot_(&slot) {}

        MssqlClient &client() const { return *slot_->client; }
        ClientSlot &slot() const { return *slot_; }
        // The drop rule: empties the slot (client and session) when `error` left the connection
        // unusable; the error itself is the caller's to return unchanged.
        void drop_if_broken(const ClientError &error) const;
        void drop_if_broken(const Error &error) const;
        // Empties the slot: the client closes and its session is forgotten with it.
        void drop() const;

    private:
        runtime::AsyncMutex::Guard guard_;
        ClientSlot *slot_;
    };

    // Waits for the client lock; reopens the client with the connector when the slot is empty,
    // holding the lock meanwhile. A failed reopen releases the lock, leaves the slot empty and
    // fails with the open error unchanged; the next call tries again. A call cancelled while it
    // waits or reopens holds nothing and stores nothing.
    boost::asio::awaitable<Result<LockedClient>> lock_client();
    // lock_client, then the switch to `database` on the client (nothing when blank after
    // trimming); a failed switch is the error, with the drop rule applied and the lock released.
    boost::asio::awaitable<Result<LockedClient>> lock_client_in(std::string database);

    // One exchange each under the lock, with the drop rule: the first result set's rows of `sql`;
    // `sql` run after switching to `database` (nothing switched when blank; the switch stays);
    // and the rows of `sql` after the same switch.
    Task<MssqlRowSet> query(std::string sql);
    Task<void> execute_in(std::string database, std::string sql);
    Task<MssqlRowSet> query_in(std::string database, std::string sql);

    // One page of a table's rows, counted first when the request asks; each statement takes the
    // client lock on its own, so the count and the page may see different data.
    Task<records::FetchRowsResult> fetch_rows_page(std::vector<records::ColumnInfo> columns, PageRequest request);

    Task<std::vector<records::DatabaseInfo>> list_databases() override;
    Task<std::vector<records::SchemaInfo>> list_schemas(const std::string &database) override;
    Task<std::vector<records::TableInfo>> list_tables(const std::string &database, const std::string &schema) override;
    Task<std::vector<records::ColumnInfo>> list_columns(const std::string &database, const std::string &schema,
                                                        const std::string &table) override;
    Task<std::vector<records::IndexInfo>> list_indexes(const std::string &database, const std::string &schema,
                                                       const std::string &table) override;
    Task<std::vector<records::ForeignKeyInfo>> list_foreign_keys(const std::string &database, const std::string &schema,
                                                                 const std::string &table) override;
    Task<std::vector<records::SchemaGraphTable>> get_schema_graph(const std::string &database,
                                                                  const std::string &schema) override;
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
    // Fixed answers, nothing sent: all counters 0, no locks, no settings.
    Task<records::DatabaseStats> get_database_stats() override;
    Task<std::vector<records::LockInfo>> get_locks() override;
    Task<std::vector<records::ServerSetting>> get_server_config() override;
    Task<records::QueryStats> get_query_stats() override;
    Task<void> cancel_query(const records::CancelQueryRequest &request) override;
    Task<std::vector<records::RoleInfo>> list_roles() override;
    // Always refused with their fixed texts; the client is not touched.
    Task<void> create_role(const records::CreateRoleRequest &request) override;
    Task<void> drop_role(const std::string &name) override;
    Task<void> alter_role(const records::AlterRoleRequest &request) override;
    // "SELECT 1" on the shared client.
    Task<bool> test_connection() override;

private:
    Task<records::QueryResult> run_console_script(std::string database, std::string sql,
                                                  runtime::CancellationToken token);
    // After a cancelled run, with its lock still held: the old client closed, its session killed
    // from a new connection, which becomes the shared client when it opened within the kill limit.
    // Answers why the old session may still be running (nothing when the kill batch ran).
    boost::asio::awaitable<std::optional<std::string>> replace_cancelled_client(LockedClient held);

    ClientConfig config_;
    ClientConnector connector_;
    runtime::AsyncMutex client_lock_;
    ClientSlot slot_;  // guarded by client_lock_
};

}  // namespace morvex::db::mssql

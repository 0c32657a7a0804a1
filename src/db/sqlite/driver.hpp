// SqliteDriver: the DatabaseDriver of SQLite files. Its only state is the pool of connections to
// the one database it opened (with, for an in-memory database, the anchor that keeps it alive);
// every operation borrows a connection and does its engine work on that connection's worker
// thread. Invariant: close() returns only once no pooled connection of this driver still has the
// file open.
#pragma once

#include "db/driver.hpp"
#include "db/sqlite/script_run.hpp"
#include "records/connection_config.hpp"

namespace morvex::db::sqlite {

// The definitions leave the `database` and `schema` parameters unnamed and ignore them: the shared
// interface asks for them, but a connection here works on the one file it opened.
class SqliteDriver final : public DatabaseDriver {
public:
    // Opens the pool and its first connection; reads only the configuration's `database`.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);

    // Takes over a pool that is already open. connect() is the path that checks the database text
    // first and turns a failed opening into a message.
    explicit SqliteDriver(Pool pool) : pool_(std::move(pool)) {}

    // Answered without borrowing a connection, so it does not wait for a busy pool.
    Task<std::vector<records::DatabaseInfo>> list_databases() override;
    // One entry, "main", whatever database is named.
    Task<std::vector<records::SchemaInfo>> list_schemas(const std::string &database) override;
    Task<std::vector<records::TableInfo>> list_tables(const std::string &database, const std::string &schema) override;
    Task<std::vector<records::ColumnInfo>> list_columns(const std::string &database, const std::string &schema,
                                                        const std::string &table) override;
    Task<std::vector<records::IndexInfo>> list_indexes(const std::string &database, const std::string &schema,
                                                       const std::string &table) override;
    Task<std::vector<records::ForeignKeyInfo>> list_foreign_keys(const std::string &database, const std::string &schema,
                                                                 const std::string &table) override;
    // An answer from no_functions(), with no connection taken.
    Task<std::vector<records::FunctionInfo>> list_functions(const std::string &database,
                                                            const std::string &schema) override;
    Task<std::vector<records::TriggerInfo>> list_triggers(const std::string &database, const std::string &schema,
                                                          const std::string &table) override;
    Task<records::TableStats> get_table_stats(const std::string &database, const std::string &schema,
                                              const std::string &table) override;
    // The filter is checked first; a refused one returns its error before the pool is asked for a
    // connection.
    Task<records::FetchRowsResult> fetch_rows(const std::string &database, const std::string &schema,
                                              const std::string &table, std::uint64_t offset, std::uint64_t limit,
                                              std::vector<records::SortSpec> sort,
                                              std::optional<std::string> filter) override;
    // Like fetch_rows, with the same filter check, but the caller's column list is handed to the
    // page read, where fetch_rows passes just the table name.
    Task<records::FetchRowsResult> fetch_rows_with_columns(const std::string &database, const std::string &schema,
                                                           const std::string &table,
                                                           const std::vector<records::ColumnInfo> &columns,
                                                           std::uint64_t offset, std::uint64_t limit,
                                                           std::vector<records::SortSpec> sort,
                                                           std::optional<std::string> filter) override;
    // Shares its runner with execute_query_cancellable but passes no token, so a default one that
    // nothing fires stands in. `sql` is copied at the call.
    Task<records::QueryResult> execute_query(const std::string &database, const std::string &sql) override;
    // Text that is not accepted as a single export query fails before a connection is taken.
    // `sink` is held by reference and must outlive the task.
    Task<void> stream_query(const std::string &database, const std::string &sql, ExportSink &sink) override;
    // The token goes to both the ScriptRun and the shared runner, which also borrows and returns
    // the connection.
    Task<records::QueryResult> execute_query_cancellable(const std::string &database, const std::string &sql,
                                                         runtime::CancellationToken token) override;
    Task<records::ExplainResult> explain_query(const std::string &database, const std::string &sql) override;
    // Problems come back as a value, not as a failed task: an empty query is reported without a
    // connection, and an error from the validating call is wrapped in a ValidationError with its
    // message.
    Task<std::optional<records::ValidationError>> validate_query(const std::string &database,
                                                                 const std::string &sql) override;
    // `object_type` is ignored; the lookup goes by name alone.
    Task<std::string> get_ddl(const std::string &database, const std::string &schema, const std::string &object_name,
                              const std::string &object_type) override;
    // Acquires its connection directly instead of through on_connection, because the save also
    // needs that connection's LockWait.
    Task<void> apply_changes(const records::DataChanges &changes) override;
    Task<void> create_table(const std::string &database, const std::string &schema, const std::string &table_name,
                            const std::vector<records::ColumnDefinition> &columns) override;
    Task<void> alter_table(const std::string &database, const std::string &schema, const std::string &table_name,
                           const std::vector<records::AlterTableOperation> &operations) override;
    Task<void> drop_object(const std::string &database, const std::string &schema, const std::string &object_name,
                           const std::string &object_type) override;
    Task<void> truncate_table(const std::string &database, const std::string &schema,
                              const std::string &table_name) override;
    // Empty `rows` give 0 at once. Otherwise the worker reads `table`, `columns` and `rows`
    // through references, so the caller must keep all three alive and unchanged until the task has
    // finished.
    Task<std::uint64_t> import_data(const std::string &database, const std::string &schema, const std::string &table,
                                    const std::vector<std::string> &columns, const records::ImportRows &rows) override;
    Task<std::vector<records::SessionInfo>> get_server_activity() override;
    Task<records::DatabaseStats> get_database_stats() override;
    Task<std::vector<records::LockInfo>> get_locks() override;
    Task<std::vector<records::ServerSetting>> get_server_config() override;
    Task<records::QueryStats> get_query_stats() override;
    // Gives a fixed answer and does not reach a running script; that is stopped through the token
    // given to execute_query_cancellable.
    Task<void> cancel_query(const records::CancelQueryRequest &request) override;
    Task<std::vector<records::RoleInfo>> list_roles() override;
    Task<void> create_role(const records::CreateRoleRequest &request) override;
    Task<void> drop_role(const std::string &name) override;
    Task<void> alter_role(const records::AlterRoleRequest &request) override;
    // Yields true or an error, never false: a failed probe returns its own message.
    Task<bool> test_connection() override;
    // Waits for the pool to finish closing, then reports success.
    Task<void> close() override;

private:
    // Operations reach the pool through the driver object, so the driver must stay alive until the
    // tasks using it have finished.
    Pool pool_;
};

}  // namespace morvex::db::sqlite

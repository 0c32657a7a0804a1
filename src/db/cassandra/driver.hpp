// CassandraDriver: the DatabaseDriver of Cassandra and ScyllaDB clusters: one CQL session and
// nothing else. Keyspaces stand for databases; the console's statements run as typed, in no
// keyspace unless they name one. No lock: the session carries concurrent requests itself.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "db/cassandra/cql/session.hpp"
#include "db/driver.hpp"
#include "records/connection_config.hpp"

namespace morvex::db::cassandra {

// The contact point of a saved connection: the trimmed host (an IPv6 address without brackets
// put in brackets) and the port, "host:port".
std::string contact_point_text(const records::ConnectionConfig &config);
// The session options of a saved connection: its contact point, and password authentication
// only when a user is given (an empty password is sent empty).
cql::SessionOptions session_options(const records::ConnectionConfig &config);

class CassandraDriver final : public DatabaseDriver {
public:
    // Opens the session; its failure is the client's own text, unchanged.
    static Task<SharedDriver> connect(const records::ConnectionConfig &config);
    static Task<std::shared_ptr<CassandraDriver>> connect_with(cql::SessionOptions options);

    explicit CassandraDriver(std::shared_ptr<cql::CqlSession> session) : session_(std::move(session)) {}

    Task<std::vector<records::DatabaseInfo>> list_databases() override;
    Task<std::vector<records::SchemaInfo>> list_schemas(const std::string &database) override;
    Task<std::vector<records::TableInfo>> list_tables(const std::string &database, const std::string &schema) override;
    Task<std::vector<records::ColumnInfo>> list_columns(const std::string &database, const std::string &schema,
                                                        const std::string &table) override;
    Task<std::vector<records::IndexInfo>> list_indexes(const std::string &database, const std::string &schema,
                                                       const std::string &table) override;
    // Fixed answers, nothing sent: Cassandra has no foreign keys, routines, triggers, sessions to
    // list, locks or settings to show.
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
    // The text as one unpaged statement, the database ignored; rows capped for the interface.
    Task<records::QueryResult> execute_query(const std::string &database, const std::string &sql) override;
    // The same raced against the token, whose firing also stops the conversion of the answer.
    Task<records::QueryResult> execute_query_cancellable(const std::string &database, const std::string &sql,
                                                         runtime::CancellationToken token) override;
    Task<void> stream_query(const std::string &database, const std::string &sql, ExportSink &sink) override;
    // CQL has no plans: a fixed answer, nothing sent.
    Task<records::ExplainResult> explain_query(const std::string &database, const std::string &sql) override;
    // The statement prepared on the server; a failed preparation is the answer, not an error.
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
    // "SELECT now() FROM system.local"; the row is not read.
    Task<bool> test_connection() override;

private:
    // Without a token the answer is converted whatever it takes.
    Task<records::QueryResult> run_console_statement(std::string sql,
                                                     std::optional<runtime::CancellationToken> token = {});
    Task<std::optional<records::ValidationError>> prepare_for_check(std::string sql);

    std::shared_ptr<cql::CqlSession> session_;
};

}  // namespace morvex::db::cassandra

// DatabaseDriver: the one interface through which the backend works on an open connection; one
// implementation per database kind. Invariant: every operation is safe to run concurrently with any
// other on the same driver, and may be abandoned at any co_await without leaving the driver unusable.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "records/catalog_results.hpp"
#include "records/data_changes.hpp"
#include "records/import_rows.hpp"
#include "records/query_requests.hpp"
#include "records/query_results.hpp"
#include "records/server_requests.hpp"
#include "records/server_results.hpp"
#include "records/table_requests.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

// The answer of a cancel that names a statement run which no longer runs: nothing was cancelled.
inline constexpr const char *changed_statement_message =
    "The session's statement has changed since you chose it; nothing was cancelled.";

class ExportSink;
struct TableRowsRequest;

template <class T>
using Task = boost::asio::awaitable<Result<T>>;

using records::Json;
using Row = std::vector<Json>;

class DatabaseDriver : public std::enable_shared_from_this<DatabaseDriver> {
public:
    virtual ~DatabaseDriver() = default;

    virtual Task<std::vector<records::DatabaseInfo>> list_databases() = 0;
    virtual Task<std::vector<records::SchemaInfo>> list_schemas(const std::string &database) = 0;
    virtual Task<std::vector<records::TableInfo>> list_tables(const std::string &database,
                                                              const std::string &schema) = 0;
    virtual Task<std::vector<records::ColumnInfo>> list_columns(const std::string &database, const std::string &schema,
                                                                const std::string &table) = 0;
    virtual Task<std::vector<records::IndexInfo>> list_indexes(const std::string &database, const std::string &schema,
                                                               const std::string &table) = 0;
    virtual Task<std::vector<records::ForeignKeyInfo>> list_foreign_keys(const std::string &database,
                                                                         const std::string &schema,
                                                                         const std::string &table) = 0;
    // Default: an empty list.
    virtual Task<std::vector<records::ReferencedByInfo>> list_referenced_by(const std::string &database,
                                                                            const std::string &schema,
                                                                            const std::string &table);
    // Default: built from list_tables, list_columns and list_foreign_keys.
    virtual Task<std::vector<records::SchemaGraphTable>> get_schema_graph(const std::string &database,
                                                                          const std::string &schema);
    virtual Task<std::vector<records::FunctionInfo>> list_functions(const std::string &database,
                                                                    const std::string &schema) = 0;
    virtual Task<std::vector<records::TriggerInfo>> list_triggers(const std::string &database,
                                                                  const std::string &schema,
                                                                  const std::string &table) = 0;
    virtual Task<records::TableStats> get_table_stats(const std::string &database, const std::string &schema,
                                                      const std::string &table) = 0;
    virtual Task<records::FetchRowsResult> fetch_rows(const std::string &database, const std::string &schema,
                                                      const std::string &table, std::uint64_t offset,
                                                      std::uint64_t limit, std::vector<records::SortSpec> sort,
                                                      std::optional<std::string> filter) = 0;
    virtual Task<records::FetchRowsResult> fetch_rows_with_columns(const std::string &database,
                                                                   const std::string &schema, const std::string &table,
                                                                   const std::vector<records::ColumnInfo> &columns,
                                                                   std::uint64_t offset, std::uint64_t limit,
                                                                   std::vector<records::SortSpec> sort,
                                                                   std::optional<std::string> filter) = 0;
    virtual Task<records::QueryResult> execute_query(const std::string &database, const std::string &sql) = 0;
    virtual Task<void> stream_query(const std::string &database, const std::string &sql, ExportSink &sink) = 0;
    // The table export's rows into `sink`. Default: pages of the request's page size through
    // fetch_rows_with_columns, each at the offset where the last one ended. A driver that can read
    // the table in one statement streams it instead; one whose filters can call a routine that
    // writes reads it as its stream_query reads, so that an export never writes.
    virtual Task<void> stream_table_rows(const TableRowsRequest &request, ExportSink &sink);
    // Default: execute_query raced against the token; fails with "Query cancelled" when the token wins.
    virtual Task<records::QueryResult> execute_query_cancellable(const std::string &database, const std::string &sql,
                                                                 runtime::CancellationToken token);
    virtual Task<records::ExplainResult> explain_query(const std::string &database, const std::string &sql) = 0;
    // None when the text is valid.
    virtual Task<std::optional<records::ValidationError>> validate_query(const std::string &database,
                                                                         const std::string &sql) = 0;
    virtual Task<std::string> get_ddl(const std::string &database, const std::string &schema,
                                      const std::string &object_name, const std::string &object_type) = 0;
    virtual Task<void> apply_changes(const records::DataChanges &changes) = 0;
    virtual Task<void> create_table(const std::string &database, const std::string &schema,
                                    const std::string &table_name,
                                    const std::vector<records::ColumnDefinition> &columns) = 0;
    virtual Task<void> alter_table(const std::string &database, const std::string &schema,
                                   const std::string &table_name,
                                   const std::vector<records::AlterTableOperation> &operations) = 0;
    virtual Task<void> drop_object(const std::string &database, const std::string &schema,
                                   const std::string &object_name, const std::string &object_type) = 0;
    virtual Task<void> truncate_table(const std::string &database, const std::string &schema,
                                      const std::string &table_name) = 0;
    virtual Task<std::uint64_t> import_data(const std::string &database, const std::string &schema,
                                            const std::string &table, const std::vector<std::string> &columns,
                                            const records::ImportRows &rows) = 0;
    virtual Task<std::vector<records::SessionInfo>> get_server_activity() = 0;
    virtual Task<records::DatabaseStats> get_database_stats() = 0;
    virtual Task<std::vector<records::LockInfo>> get_locks() = 0;
    virtual Task<std::vector<records::ServerSetting>> get_server_config() = 0;
    virtual Task<records::QueryStats> get_query_stats() = 0;
    // Cancels the statement run the request names; the drivers that can name one run (by its start or
    // its id) cancel only that run, and answer changed_statement_message when it no longer runs.
    virtual Task<void> cancel_query(const records::CancelQueryRequest &request) = 0;
    virtual Task<std::vector<records::RoleInfo>> list_roles() = 0;
    virtual Task<void> create_role(const records::CreateRoleRequest &request) = 0;
    virtual Task<void> drop_role(const std::string &name) = 0;
    virtual Task<void> alter_role(const records::AlterRoleRequest &request) = 0;
    // True when the driver's probe statement ran.
    virtual Task<bool> test_connection() = 0;
    // Default: nothing to do.
    virtual Task<void> close();
};

using SharedDriver = std::shared_ptr<DatabaseDriver>;

}  // namespace morvex::db

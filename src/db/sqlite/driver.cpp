#include "db/sqlite/driver.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "db/sqlite/catalog.hpp"
#include "db/sqlite/changes.hpp"
#include "db/sqlite/ddl_text.hpp"
#include "db/sqlite/execute.hpp"
#include "db/sqlite/explain.hpp"
#include "db/sqlite/export_stream.hpp"
#include "db/sqlite/fixed_answers.hpp"
#include "db/sqlite/paging.hpp"
#include "db/sqlite/table_ddl.hpp"
#include "db/sqlite/table_stats.hpp"
#include "db/stream.hpp"
#include "util/home_directory.hpp"

namespace morvex::db::sqlite {
namespace {

constexpr const char *empty_path_message =
    "Failed to open SQLite database: the path is empty. Give the path of a database file, or :memory: for an "
    "in-memory database.";

// call(sqlite3 *) on a connection borrowed from the pool for the call's duration; the result type
// is that of Connection::run, a Result of what the call returns.
template <class F>
auto on_connection(const Pool &pool, F call) -> decltype(std::declval<Connection &>().run(std::move(call))) {
    using Answer = typename decltype(std::declval<Connection &>().run(std::move(call)))::value_type;
    auto lease = co_await pool.acquire();
    if (!lease) co_return Answer(std::move(lease).error());
    auto connection = std::move(lease).value();
    co_return co_await connection->run(std::move(call));
}

std::string open_failure(const std::string &expanded, const std::string &as_stored, const std::string &reason) {
    if (expanded == as_stored) return fmt::format("Failed to open SQLite database at {}: {}", expanded, reason);
    return fmt::format("Failed to open SQLite database at {} (resolved from \"{}\"): {}", expanded, as_stored, reason);
}

Task<records::QueryResult> run_script(const Pool &pool, std::string sql,
                                      std::optional<runtime::CancellationToken> token) {
    ScriptRun run(token);
    // Without a request token nothing can cancel the run; it still needs a token to look at.
    auto effective = token.value_or(runtime::CancellationToken{});
    co_return co_await run_script_cancellable(std::move(run), pool, std::move(sql), std::move(effective));
}

}  // namespace

Task<SharedDriver> SqliteDriver::connect(const records::ConnectionConfig &config) {
    const std::string as_stored = config.database;
    const DatabaseText text = read_database_text(as_stored);
    const std::string expanded = util::expand_tilde(text.path);
    auto target = open_target(expanded, text.options);
    if (!target) co_return make_error(open_failure(expanded, as_stored, target.message()));
    // The engine would give each pooled connection a private temporary database of its own.
    if (expanded.empty() && !target->in_memory) co_return make_error(empty_path_message);
    auto opening = open_pool(std::move(target).value(), main_pool_settings);
    auto pool = co_await std::move(opening);
    if (!pool) co_return make_error(open_failure(expanded, as_stored, pool.message()));
    co_return std::make_shared<SqliteDriver>(std::move(pool).value());
}

Task<bool> SqliteDriver::test_connection() {
    auto probe = [](sqlite3 *db) { return execute_plain(db, "SELECT 1"); };
    auto probed = co_await on_connection(pool_, std::move(probe));
    if (!probed) co_return std::move(probed).error();
    co_return true;
}

Task<void> SqliteDriver::close() {
    co_await pool_.close();
    co_return runtime::ok();
}

Task<records::QueryResult> SqliteDriver::execute_query(const std::string &, const std::string &sql) {
    return run_script(pool_, sql, std::nullopt);
}

Task<records::QueryResult> SqliteDriver::execute_query_cancellable(const std::string &, const std::string &sql,
                                                                   runtime::CancellationToken token) {
    return run_script(pool_, sql, std::move(token));
}

Task<void> SqliteDriver::stream_query(const std::string &, const std::string &sql, ExportSink &sink) {
    auto statement = single_export_query(sql, util::sql::SqlDialect::Sqlite, row_returning_by_keyword);
    if (!statement) co_return std::move(statement).error();
    auto lease = co_await pool_.acquire();
    if (!lease) co_return std::move(lease).error();
    auto connection = std::move(lease).value();
    auto outcome = co_await stream_statement(*connection, std::move(statement).value(), sink);
    // A connection left in read-only mode, or changed otherwise, must never serve another operation.
    if (!outcome.keep_connection) connection.mark_for_close();
    co_return std::move(outcome.result);
}

Task<std::vector<records::DatabaseInfo>> SqliteDriver::list_databases() { co_return main_only(); }

Task<std::vector<records::SchemaInfo>> SqliteDriver::list_schemas(const std::string &) {
    co_return std::vector<records::SchemaInfo>{records::SchemaInfo{"main"}};
}

Task<std::vector<records::TableInfo>> SqliteDriver::list_tables(const std::string &, const std::string &) {
    auto list = [](sqlite3 *db) { return sqlite::list_tables(db); };
    co_return co_await on_connection(pool_, std::move(list));
}

Task<std::vector<records::ColumnInfo>> SqliteDriver::list_columns(const std::string &, const std::string &,
                                                                  const std::string &table) {
    auto list = [table](sqlite3 *db) { return sqlite::list_columns(db, table); };
    co_return co_await on_connection(pool_, std::move(list));
}

Task<std::vector<records::IndexInfo>> SqliteDriver::list_indexes(const std::string &, const std::string &,
                                                                 const std::string &table) {
    auto list = [table](sqlite3 *db) { return sqlite::list_indexes(db, table); };
    co_return co_await on_connection(pool_, std::move(list));
}

Task<std::vector<records::ForeignKeyInfo>> SqliteDriver::list_foreign_keys(const std::string &, const std::string &,
                                                                           const std::string &table) {
    auto list = [table](sqlite3 *db) { return sqlite::list_foreign_keys(db, table); };
    co_return co_await on_connection(pool_, std::move(list));
}

Task<std::vector<records::FunctionInfo>> SqliteDriver::list_functions(const std::string &, const std::string &) {
    co_return no_functions();
}

Task<std::vector<records::TriggerInfo>> SqliteDriver::list_triggers(const std::string &, const std::string &,
                                                                    const std::string &table) {
    auto list = [table](sqlite3 *db) { return sqlite::list_triggers(db, table); };
    co_return co_await on_connection(pool_, std::move(list));
}

Task<records::TableStats> SqliteDriver::get_table_stats(const std::string &, const std::string &,
                                                        const std::string &table) {
    auto stats = [table](sqlite3 *db) { return sqlite::get_table_stats(db, table); };
    co_return co_await on_connection(pool_, std::move(stats));
}

Task<records::FetchRowsResult> SqliteDriver::fetch_rows(const std::string &, const std::string &,
                                                        const std::string &table, std::uint64_t offset,
                                                        std::uint64_t limit, std::vector<records::SortSpec> sort,
                                                        std::optional<std::string> filter) {
    if (auto refused = check_row_filter(filter); !refused) co_return std::move(refused).error();
    auto page = [table, offset, limit, sort = std::move(sort), filter = std::move(filter)](sqlite3 *db) {
        return sqlite::fetch_rows(db, table, offset, limit, sort, filter);
    };
    co_return co_await on_connection(pool_, std::move(page));
}

Task<records::FetchRowsResult> SqliteDriver::fetch_rows_with_columns(
    const std::string &, const std::string &, const std::string &table, const std::vector<records::ColumnInfo> &columns,
    std::uint64_t offset, std::uint64_t limit, std::vector<records::SortSpec> sort, std::optional<std::string> filter) {
    if (auto refused = check_row_filter(filter); !refused) co_return std::move(refused).error();
    auto page = [columns, table, offset, limit, sort = std::move(sort), filter = std::move(filter)](sqlite3 *db) {
        return fetch_rows_page(db, columns, table, offset, limit, sort, filter, false);
    };
    co_return co_await on_connection(pool_, std::move(page));
}

Task<records::ExplainResult> SqliteDriver::explain_query(const std::string &, const std::string &sql) {
    auto explain = [sql](sqlite3 *db) { return sqlite::explain_query(db, sql); };
    co_return co_await on_connection(pool_, std::move(explain));
}

Task<std::optional<records::ValidationError>> SqliteDriver::validate_query(const std::string &,
                                                                           const std::string &sql) {
    if (auto empty = empty_query_error(sql)) co_return std::move(empty);
    auto validate = [sql](sqlite3 *db) { return sqlite::validate_query(db, sql); };
    auto validated = co_await on_connection(pool_, std::move(validate));
    if (!validated)
        co_return std::optional<records::ValidationError>(records::ValidationError{validated.message(), {}});
    co_return std::move(validated).value();
}

Task<std::string> SqliteDriver::get_ddl(const std::string &, const std::string &, const std::string &object_name,
                                        const std::string &) {
    auto ddl = [object_name](sqlite3 *db) { return sqlite::get_ddl(db, object_name); };
    co_return co_await on_connection(pool_, std::move(ddl));
}

Task<void> SqliteDriver::apply_changes(const records::DataChanges &changes) {
    auto lease = co_await pool_.acquire();
    if (!lease) co_return std::move(lease).error();
    auto connection = std::move(lease).value();
    // The call borrows the connection's lock wait: run() resumes only after it has returned.
    auto apply = [changes, &lock_wait = connection->lock_wait()](sqlite3 *db) {
        return sqlite::apply_changes(db, lock_wait, changes);
    };
    co_return co_await connection->run(std::move(apply));
}

Task<void> SqliteDriver::create_table(const std::string &, const std::string &, const std::string &table_name,
                                      const std::vector<records::ColumnDefinition> &columns) {
    auto create = [table_name, columns](sqlite3 *db) { return sqlite::create_table(db, table_name, columns); };
    co_return co_await on_connection(pool_, std::move(create));
}

Task<void> SqliteDriver::alter_table(const std::string &, const std::string &, const std::string &table_name,
                                     const std::vector<records::AlterTableOperation> &operations) {
    auto alter = [table_name, operations](sqlite3 *db) { return sqlite::alter_table(db, table_name, operations); };
    co_return co_await on_connection(pool_, std::move(alter));
}

Task<void> SqliteDriver::drop_object(const std::string &, const std::string &, const std::string &object_name,
                                     const std::string &object_type) {
    auto drop = [object_name, object_type](sqlite3 *db) { return sqlite::drop_object(db, object_name, object_type); };
    co_return co_await on_connection(pool_, std::move(drop));
}

Task<void> SqliteDriver::truncate_table(const std::string &, const std::string &, const std::string &table_name) {
    auto truncate = [table_name](sqlite3 *db) { return sqlite::truncate_table(db, table_name); };
    co_return co_await on_connection(pool_, std::move(truncate));
}

Task<std::uint64_t> SqliteDriver::import_data(const std::string &, const std::string &, const std::string &table,
                                              const std::vector<std::string> &columns,
                                              const records::ImportRows &rows) {
    if (rows.empty()) co_return std::uint64_t{0};
    auto import = [&table, &columns, &rows](sqlite3 *db) { return import_rows(db, table, columns, rows); };
    co_return co_await on_connection(pool_, std::move(import));
}

Task<std::vector<records::SessionInfo>> SqliteDriver::get_server_activity() { co_return no_server_activity(); }
Task<records::DatabaseStats> SqliteDriver::get_database_stats() { co_return fixed_database_stats(); }
Task<std::vector<records::LockInfo>> SqliteDriver::get_locks() { co_return no_locks(); }
Task<std::vector<records::ServerSetting>> SqliteDriver::get_server_config() { co_return no_server_config(); }
Task<records::QueryStats> SqliteDriver::get_query_stats() { co_return unsupported_query_stats(); }
Task<void> SqliteDriver::cancel_query(const records::CancelQueryRequest &) { co_return sqlite::cancel_query(); }
Task<std::vector<records::RoleInfo>> SqliteDriver::list_roles() { co_return no_roles(); }
Task<void> SqliteDriver::create_role(const records::CreateRoleRequest &) { co_return roles_unsupported(); }
Task<void> SqliteDriver::drop_role(const std::string &) { co_return roles_unsupported(); }
Task<void> SqliteDriver::alter_role(const records::AlterRoleRequest &) { co_return roles_unsupported(); }

}  // namespace morvex::db::sqlite

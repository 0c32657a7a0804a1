// MssqlDriver's DDL: the DDL text of views and tables, and creating, changing, dropping and
// emptying tables. Each statement and each look-up takes the client lock on its own, and nothing is
// wrapped in a transaction: the changes of an alter_table before a failing one stay applied, and its
// error says so.
// The interface passes names by reference to operations that run later, so the coroutines below
// own copies of all they read.
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "db/alter_progress.hpp"
#include "db/mssql/catalog_queries.hpp"
#include "db/mssql/catalog_rows.hpp"
#include "db/mssql/ddl_text.hpp"
#include "db/mssql/driver.hpp"
#include "db/mssql/table_ddl.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {
namespace {

std::optional<std::string> first_text(const MssqlRowSet &rows) {
    if (rows.rows.empty() || rows.rows.front().empty() || !rows.rows.front().front().is_string()) return std::nullopt;
    return rows.rows.front().front().get<std::string>();
}

Task<void> execute_built(MssqlDriver &driver, std::string database, Result<std::string> statement) {
    if (!statement) co_return std::move(statement).error();
    co_return co_await driver.execute_in(std::move(database), std::move(statement).value());
}

// The table's columns as declared, from the catalog of its own database: the one source of the
// complete types and nullability that DDL restates.
Task<std::vector<DeclaredColumn>> declared_columns(MssqlDriver &driver, const std::string &database,
                                                   const std::string &schema, const std::string &table) {
    auto rows = co_await driver.query(mssql_declared_columns_query(database, schema, table));
    if (!rows) co_return std::move(rows).error();
    std::vector<DeclaredColumn> columns;
    for (const auto &row : rows->rows) {
        if (auto column = declared_column_from_row(row)) columns.push_back(std::move(*column));
    }
    co_return columns;
}

// The declared column named exactly `column` (letter case counts).
Task<DeclaredColumn> declared_column(MssqlDriver &driver, const std::string &database, const std::string &schema,
                                     const std::string &table, const std::string &column) {
    auto columns = co_await declared_columns(driver, database, schema, table);
    if (!columns) co_return std::move(columns).error();
    for (auto &each : *columns) {
        if (each.name == column) co_return std::move(each);
    }
    co_return make_error(fmt::format("Column {} not found", column));
}

// The table an alter_table call changes; a rename_table moves `table` on, so the later changes
// address the new name.
struct AlteredTable {
    MssqlDriver &driver;
    std::string database;
    std::string schema;
    std::string table;

    std::string name() const { return mssql_table_name(schema, table); }
    Task<void> execute(Result<std::string> statement) const {
        return execute_built(driver, database, std::move(statement));
    }
};

Task<void> apply_change(AlteredTable &target, const records::AddColumn &change) {
    co_return co_await target.execute(mssql_add_column_statement(target.name(), change.column));
}

Task<void> apply_change(AlteredTable &target, const records::DropColumn &change) {
    co_return co_await target.execute(mssql_drop_column_statement(target.name(), change.column_name));
}

Task<void> apply_change(AlteredTable &target, const records::RenameColumn &change) {
    co_return co_await target.execute(
        mssql_rename_column_statement(target.schema, target.table, change.old_name, change.new_name));
}

// The collation a character column keeps through a type change: ALTER COLUMN without COLLATE
// gives it the database's default, so a case-sensitive column widened would stop telling case.
// None for another kind of type, or one that names its own collation.
std::optional<std::string> kept_collation(std::string_view new_type, const std::optional<std::string> &collation) {
    const auto type = util::ascii_upper(util::sql::trim(new_type));
    std::size_t word_end = 0;
    while (word_end < type.size() && type[word_end] >= 'A' && type[word_end] <= 'Z') ++word_end;
    const auto base = std::string_view(type).substr(0, word_end);
    const bool character = base == "CHAR" || base == "VARCHAR" || base == "NCHAR" || base == "NVARCHAR" ||
                           base == "TEXT" || base == "NTEXT";
    if (!character || type.find("COLLATE") != std::string::npos) return std::nullopt;
    return collation;
}

// The column keeps its nullability: ALTER COLUMN without NULL or NOT NULL would take the session's
// default, which is NOT NULL with ANSI_NULL_DFLT_ON off.
Task<void> apply_change(AlteredTable &target, const records::ChangeColumnType &change) {
    auto checked = check_new_column_type(change.column_name, change.new_type);
    if (!checked) co_return std::move(checked).error();
    auto column = co_await declared_column(target.driver, target.database, target.schema, target.table,
                                           change.column_name);
    if (!column) co_return std::move(column).error();
    co_return co_await target.execute(mssql_alter_column_statement(target.name(), change.column_name, change.new_type,
                                                                   kept_collation(change.new_type, column->collation),
                                                                   column->is_nullable));
}

Task<void> apply_change(AlteredTable &target, const records::SetNullable &change) {
    auto column = co_await declared_column(target.driver, target.database, target.schema, target.table,
                                           change.column_name);
    if (!column) co_return std::move(column).error();
    co_return co_await target.execute(mssql_alter_column_statement(target.name(), change.column_name, column->type,
                                                                   column->collation, change.nullable));
}

Task<void> apply_change(AlteredTable &target, const records::SetDefault &change) {
    // A default of blanks alone is none, as in a column definition: the constraint is dropped.
    if (change.default_value && !util::sql::trim(*change.default_value).empty()) {
        co_return co_await target.execute(
            mssql_add_default_statement(target.name(), change.column_name, *change.default_value));
    }
    auto constraint = co_await target.driver.query_in(
        target.database, mssql_default_constraint_query(target.schema, target.table, change.column_name));
    if (!constraint) co_return std::move(constraint).error();
    const auto name = first_text(*constraint);
    if (!name) co_return runtime::ok();
    co_return co_await target.execute(mssql_drop_constraint_statement(target.name(), *name));
}

Task<void> apply_change(AlteredTable &target, const records::RenameTable &change) {
    auto statement = mssql_rename_table_statement(target.schema, target.table, change.new_name);
    target.table = change.new_name;
    co_return co_await target.execute(std::move(statement));
}

Task<void> alter(AlteredTable target, std::vector<records::AlterTableOperation> operations) {
    for (std::size_t index = 0; index < operations.size(); ++index) {
        auto change = std::visit([&](const auto &each) { return apply_change(target, each); }, operations[index]);
        auto applied = co_await std::move(change);
        if (!applied) co_return partially_applied_error(std::move(applied).error(), operations, index);
    }
    co_return runtime::ok();
}

Task<void> drop(MssqlDriver &driver, std::string database, std::string schema, std::string name,
                std::string object_type) {
    auto kind = mssql_drop_kind(object_type);
    if (!kind) co_return std::move(kind).error();
    switch (*kind) {
    case DropKind::table: co_return co_await driver.execute_in(database, mssql_drop_table_statement(schema, name));
    case DropKind::view: co_return co_await driver.execute_in(database, mssql_drop_view_statement(schema, name));
    case DropKind::index: break;
    }
    auto tables = co_await driver.query_in(database, mssql_index_table_query(schema, name));
    if (!tables) co_return std::move(tables).error();
    const auto table = first_text(*tables);
    if (!table) co_return make_error(fmt::format("Index '{}' not found in schema '{}'", name, schema));
    co_return co_await driver.execute_in(database, mssql_drop_index_statement(schema, *table, name));
}

Task<std::string> show_ddl(MssqlDriver &driver, std::string database, std::string schema, std::string name,
                           std::string object_type) {
    auto kind = mssql_ddl_kind(object_type);
    if (!kind) co_return std::move(kind).error();
    if (*kind == DdlKind::view) {
        auto reply = co_await driver.query(mssql_view_definition_query(database, schema, name));
        if (!reply) co_return std::move(reply).error();
        co_return mssql_view_definition(*reply);
    }
    auto columns = co_await driver.list_columns(database, schema, name);
    if (!columns) co_return std::move(columns).error();
    auto declared = co_await declared_columns(driver, database, schema, name);
    if (!declared) co_return std::move(declared).error();
    co_return mssql_table_ddl(schema, name, *columns, *declared);
}

}  // namespace

Task<std::string> MssqlDriver::get_ddl(const std::string &database, const std::string &schema,
                                       const std::string &object_name, const std::string &object_type) {
    return show_ddl(*this, database, schema, object_name, object_type);
}

Task<void> MssqlDriver::create_table(const std::string &database, const std::string &schema,
                                     const std::string &table_name,
                                     const std::vector<records::ColumnDefinition> &columns) {
    return execute_built(*this, database, mssql_create_table_statement(schema, table_name, columns));
}

Task<void> MssqlDriver::alter_table(const std::string &database, const std::string &schema,
                                    const std::string &table_name,
                                    const std::vector<records::AlterTableOperation> &operations) {
    return alter(AlteredTable{*this, database, schema, table_name}, operations);
}

Task<void> MssqlDriver::drop_object(const std::string &database, const std::string &schema,
                                    const std::string &object_name, const std::string &object_type) {
    return drop(*this, database, schema, object_name, object_type);
}

Task<void> MssqlDriver::truncate_table(const std::string &database, const std::string &schema,
                                       const std::string &table_name) {
    return execute_in(database, mssql_truncate_statement(schema, table_name));
}

}  // namespace morvex::db::mssql

// The table DDL statements; see table_ddl.hpp. sp_rename takes its source as one dotted name
// inside a literal: a part stays bare unless it holds what would split or quote it there.
#include "db/mssql/table_ddl.hpp"

#include <initializer_list>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/mssql/column_texts.hpp"
#include "db/mssql/identifiers.hpp"
#include "db/mssql/literals.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {
namespace {

// One body serves both public overloads, since it needs only `is_primary_key` and `name` of a
// column.
template <class Column>
std::vector<std::string> primary_key_list(std::span<const Column> columns) {
    std::vector<std::string> keys;
    for (const auto &column : columns) {
        if (column.is_primary_key) keys.push_back(quote_mssql_ident(column.name));
    }
    return keys;
}

// sp_rename splits its source at each "." outside brackets and reads brackets and double quotes
// as quoting: a part holding one of them is bracketed, "]" doubled.
std::string rename_source(std::initializer_list<std::string_view> parts) {
    std::vector<std::string> written;
    for (const auto part : parts) {
        // The parts dbo, my.table and id become N'dbo.[my.table].id'; left bare, the dot in the
        // table name would read as one more level.
        written.push_back(part.find_first_of(".[]\"") == std::string_view::npos ? std::string(part)
                                                                                : quote_mssql_ident(part));
    }
    // The literal is made last, over the joined name, so that a "'" in any part is doubled once.
    return mssql_unicode_literal(fmt::format("{}", fmt::join(written, ".")));
}

}  // namespace

// The change statements below take this text as `table_name` and insert it as it is, so a raw name
// must not be passed there.
std::string mssql_table_name(std::string_view schema, std::string_view table) {
    return fmt::format("{}.{}", quote_mssql_ident(schema), quote_mssql_ident(table));
}

std::vector<std::string> mssql_primary_key_list(std::span<const records::ColumnDefinition> columns) {
    return primary_key_list(columns);
}

std::vector<std::string> mssql_primary_key_list(std::span<const records::ColumnInfo> columns) {
    return primary_key_list(columns);
}

// Columns a and b that are both keys give one closing item, PRIMARY KEY ([a], [b]): a table can
// have only one primary key, so a composite key can't be written as one per column. Without key
// columns the item is left out.
Result<std::string> mssql_create_table_statement(std::string_view schema, std::string_view table,
                                                 std::span<const records::ColumnDefinition> columns) {
    if (columns.empty()) return make_error("At least one column is required");
    std::vector<std::string> items;
    for (const auto &column : columns) {
        auto definition = mssql_column_definition(column);
        if (!definition) return std::move(definition).error();
        items.push_back(std::move(*definition));
    }
    const auto keys = mssql_primary_key_list(columns);
    if (!keys.empty()) items.push_back(fmt::format("PRIMARY KEY ({})", fmt::join(keys, ", ")));
    return fmt::format("CREATE TABLE {} ({})", mssql_table_name(schema, table), fmt::join(items, ", "));
}

Result<std::string> mssql_add_column_statement(std::string_view table_name, const records::ColumnDefinition &column) {
    auto definition = mssql_column_definition(column);
    if (!definition) return std::move(definition).error();
    return fmt::format("ALTER TABLE {} ADD {}", table_name, *definition);
}

// SQL Server refuses to drop a column that a default constraint still uses; that constraint has to
// go first, by mssql_default_constraint_query() and mssql_drop_constraint_statement().
std::string mssql_drop_column_statement(std::string_view table_name, std::string_view column) {
    return fmt::format("ALTER TABLE {} DROP COLUMN {}", table_name, quote_mssql_ident(column));
}

// The new name is not bracketed: sp_rename takes it literally, and brackets would become part of
// the name. N'COLUMN' says that the last part of the source is a column.
std::string mssql_rename_column_statement(std::string_view schema, std::string_view table, std::string_view old_name,
                                          std::string_view new_name) {
    return fmt::format("EXEC sp_rename {}, {}, N'COLUMN'", rename_source({schema, table, old_name}),
                       mssql_unicode_literal(new_name));
}

// mssql_alter_column_statement() writes its type unchecked, so a typed type has to pass here
// first.
Result<void> check_new_column_type(std::string_view column, std::string_view new_type) {
    if (auto rejection = mssql_type_rejection(column, new_type)) return make_error(std::move(*rejection));
    return runtime::ok();
}

// Type and collation go in as plain text, unquoted, so both must be valid T-SQL already. A
// varchar(50) column can give ALTER TABLE [dbo].[t] ALTER COLUMN [c] varchar(50) COLLATE
// Latin1_General_CI_AS NOT NULL; without a collation the COLLATE part is missing.
std::string mssql_alter_column_statement(std::string_view table_name, std::string_view column, std::string_view type,
                                         const std::optional<std::string> &collation, bool nullable) {
    const auto collate = collation ? fmt::format(" COLLATE {}", *collation) : std::string();
    return fmt::format("ALTER TABLE {} ALTER COLUMN {} {}{} {}", table_name, quote_mssql_ident(column), type, collate,
                       nullable ? "NULL" : "NOT NULL");
}

// The constraint gets no name here, so the server makes one up, which
// mssql_default_constraint_query() finds later. A column holds one default at most: an old one has
// to be dropped before this runs.
Result<std::string> mssql_add_default_statement(std::string_view table_name, std::string_view column,
                                                std::string_view default_value) {
    // The check comes before formatting because the default is inserted as raw text between the
    // parentheses.
    if (auto rejection = mssql_default_rejection(column, default_value)) return make_error(std::move(*rejection));
    return fmt::format("ALTER TABLE {} ADD DEFAULT ({}) FOR {}", table_name, default_value, quote_mssql_ident(column));
}

// A column without a default gives no row. The names are compared as values, so they are literals
// and not bracketed.
std::string mssql_default_constraint_query(std::string_view schema, std::string_view table, std::string_view column) {
    return fmt::format(
        "SELECT dc.name FROM sys.default_constraints dc INNER JOIN sys.columns c ON dc.parent_object_id = "
        "c.object_id AND dc.parent_column_id = c.column_id INNER JOIN sys.tables t ON c.object_id = t.object_id "
        "INNER JOIN sys.schemas s ON t.schema_id = s.schema_id WHERE s.name = {} AND t.name = {} AND c.name = {}",
        mssql_unicode_literal(schema), mssql_unicode_literal(table), mssql_unicode_literal(column));
}

std::string mssql_drop_constraint_statement(std::string_view table_name, std::string_view constraint) {
    return fmt::format("ALTER TABLE {} DROP CONSTRAINT {}", table_name, quote_mssql_ident(constraint));
}

// As with columns, the new name is a single unbracketed name: a dot in it becomes part of the
// name, and the table stays in its schema.
std::string mssql_rename_table_statement(std::string_view schema, std::string_view table, std::string_view new_name) {
    return fmt::format("EXEC sp_rename {}, {}", rename_source({schema, table}), mssql_unicode_literal(new_name));
}

// "BASE TABLE" is what INFORMATION_SCHEMA.TABLES calls an ordinary table. The error repeats the
// type as it was given, not in upper case.
Result<DropKind> mssql_drop_kind(std::string_view object_type) {
    const auto kind = util::sql::unicode_upper(object_type);
    if (kind == "TABLE" || kind == "BASE TABLE") return DropKind::table;
    if (kind == "VIEW") return DropKind::view;
    if (kind == "INDEX") return DropKind::index;
    return make_error(fmt::format("Unsupported drop type {}", object_type));
}

std::string mssql_drop_table_statement(std::string_view schema, std::string_view table) {
    return "DROP TABLE " + mssql_table_name(schema, table);
}

std::string mssql_drop_view_statement(std::string_view schema, std::string_view view) {
    return "DROP VIEW " + mssql_table_name(schema, view);
}

// DROP INDEX needs the table as well, which this finds from the index name. The join with
// sys.tables leaves out indexes on views, and an unknown name gives no row.
std::string mssql_index_table_query(std::string_view schema, std::string_view index) {
    return fmt::format(
        "SELECT t.name FROM sys.indexes i\n                     INNER JOIN sys.tables t ON i.object_id = "
        "t.object_id\n                     INNER JOIN sys.schemas s ON t.schema_id = s.schema_id\n              "
        "       WHERE i.name = {} AND s.name = {}",
        mssql_unicode_literal(index), mssql_unicode_literal(schema));
}

// The index name stands alone and the schema goes with the table, as an index belongs to its table
// and not directly to a schema.
std::string mssql_drop_index_statement(std::string_view schema, std::string_view table, std::string_view index) {
    return fmt::format("DROP INDEX {} ON {}", quote_mssql_ident(index), mssql_table_name(schema, table));
}

}  // namespace morvex::db::mssql

// The statements that create, change and drop SQL Server tables, views and indexes. A table is
// named [schema].[table]: the database is chosen by the USE that runs before each statement and is
// never written into one. Invariant: names are bracket-quoted, or N'...' literals where sp_rename or
// a WHERE condition takes them as values (sp_rename's source with its parts bracketed where a part
// holds ".", a bracket or a double quote); a typed type or default reaches a statement only after
// its text check passed.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/catalog_results.hpp"
#include "records/column_definition.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mssql {

// [schema].[table]
std::string mssql_table_name(std::string_view schema, std::string_view table);

// The quoted names of the primary-key columns, in column order.
std::vector<std::string> mssql_primary_key_list(std::span<const records::ColumnDefinition> columns);
std::vector<std::string> mssql_primary_key_list(std::span<const records::ColumnInfo> columns);

// CREATE TABLE with one item per column and the key columns in one unnamed PRIMARY KEY item;
// refuses an empty column list and the first column whose definition is refused.
Result<std::string> mssql_create_table_statement(std::string_view schema, std::string_view table,
                                                 std::span<const records::ColumnDefinition> columns);

// The statements of the changes of one table; `table_name` is mssql_table_name of its current name.
Result<std::string> mssql_add_column_statement(std::string_view table_name, const records::ColumnDefinition &column);
std::string mssql_drop_column_statement(std::string_view table_name, std::string_view column);
std::string mssql_rename_column_statement(std::string_view schema, std::string_view table, std::string_view old_name,
                                          std::string_view new_name);
// Refuses a typed type that is not a T-SQL type (mssql_type_rejection).
Result<void> check_new_column_type(std::string_view column, std::string_view new_type);
// ALTER COLUMN restates the whole column: a column altered without its nullability takes the
// session's default one, and without its collation the database's.
std::string mssql_alter_column_statement(std::string_view table_name, std::string_view column, std::string_view type,
                                         const std::optional<std::string> &collation, bool nullable);
// "ADD DEFAULT (expr) FOR [column]"; refuses a typed default that is not one value
// (mssql_default_rejection).
Result<std::string> mssql_add_default_statement(std::string_view table_name, std::string_view column,
                                                std::string_view default_value);
// The name of the column's default constraint, run in the table's database.
std::string mssql_default_constraint_query(std::string_view schema, std::string_view table, std::string_view column);
std::string mssql_drop_constraint_statement(std::string_view table_name, std::string_view constraint);
std::string mssql_rename_table_statement(std::string_view schema, std::string_view table, std::string_view new_name);

// What drop_object removes, by the object type in any letter case; "Unsupported drop type <type>"
// for any other type.
enum class DropKind { table, view, index };
Result<DropKind> mssql_drop_kind(std::string_view object_type);
std::string mssql_drop_table_statement(std::string_view schema, std::string_view table);
std::string mssql_drop_view_statement(std::string_view schema, std::string_view view);
// The table of the schema that holds an index of that name, run in the index's database.
std::string mssql_index_table_query(std::string_view schema, std::string_view index);
std::string mssql_drop_index_statement(std::string_view schema, std::string_view table, std::string_view index);

}  // namespace morvex::db::mssql

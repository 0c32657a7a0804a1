// The DDL text that SQL Server objects are shown with: a view's definition as the server stores
// it, and a table's CREATE TABLE rebuilt from its listed columns with their declared types; and the
// statement that empties a table. Invariant: a view is looked up in the catalog of its own database,
// whichever database the shared client is in.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "db/mssql/catalog_rows.hpp"
#include "db/mssql/values.hpp"
#include "records/catalog_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mssql {

// What get_ddl shows, by the object type in any letter case; "DDL for '<type>' is not supported on
// SQL Server" for any type but a view or a table.
enum class DdlKind { view, table };
Result<DdlKind> mssql_ddl_kind(std::string_view object_type);

// The stored definition of the view [database].[schema].[view].
std::string mssql_view_definition_query(std::string_view database, std::string_view schema, std::string_view view);
// The definition in the reply's first cell; "No DDL returned" when it is missing, NULL or empty
// (no such view, no permission to see it, or an encrypted one).
Result<std::string> mssql_view_definition(const MssqlRowSet &reply);

// "    [name] <data_type>[ NOT NULL][ IDENTITY][ DEFAULT <default>]"
std::string ddl_column_line(const records::ColumnInfo &column);
// CREATE TABLE [schema].[table] with a line per listed column, each typed by the declared column of
// the same name (by its listed type name when none has it), and a PRIMARY KEY line for key columns.
std::string mssql_table_ddl(std::string_view schema, std::string_view table,
                            std::span<const records::ColumnInfo> columns, std::span<const DeclaredColumn> declared);

std::string mssql_truncate_statement(std::string_view schema, std::string_view table);

}  // namespace morvex::db::mssql

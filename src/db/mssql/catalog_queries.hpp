// The statement texts of the SQL Server catalog listings. Every listing reads the catalog views of
// the requested database by three-part names ([db].sys.tables, ...), so no statement switches the
// connection's current database.
// Invariant: the database name is written only through quote_mssql_ident (as a name) or with its
// "'" doubled (as a value); schema and table names are written with their "'" doubled inside N'...',
// or reach the server as sysname parameters of sp_executesql.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace morvex::db::mssql {

// `statement` run by sp_executesql with @schema (and @table when given) as sysname parameters.
std::string mssql_schema_query(std::string_view statement, std::string_view schema,
                               std::optional<std::string_view> table);
// The columns of the schema's tables and views (of one object when `table` is given), by object
// name and position: object, column, type, YES/NO, default, ordinal, identity, primary key.
std::string mssql_columns_query(std::string_view database, std::string_view schema,
                                std::optional<std::string_view> table);
// The columns of one table of the schema as declared, by position: name, type name, whether the
// type is a user type, the type's schema, max_length, precision, scale, collation, nullability, and
// for typed xml the collection's schema and name and the DOCUMENT flag.
std::string mssql_declared_columns_query(std::string_view database, std::string_view schema, std::string_view table);
// One row per column pair of the schema's foreign keys (of one table when given), by table,
// constraint and key position.
std::string mssql_foreign_keys_query(std::string_view database, std::string_view schema,
                                     std::optional<std::string_view> table);

// The user databases (ids above 4), by name.
std::string mssql_databases_query();
// The schemas owned by users and groups, without sys, INFORMATION_SCHEMA and guest.
std::string mssql_schemas_query(std::string_view database);
// The user tables of the schema with their heap or clustered row counts.
std::string mssql_tables_query(std::string_view database, std::string_view schema);
// One row per secondary index with its columns joined by "," (needs STRING_AGG).
std::string mssql_indexes_aggregated_query(std::string_view database, std::string_view schema, std::string_view table);
// One row per index column, for servers without STRING_AGG.
std::string mssql_index_columns_query(std::string_view database, std::string_view schema, std::string_view table);
// The routines of the schema.
std::string mssql_functions_query(std::string_view database, std::string_view schema);
// The triggers of one table with their timing and an event from sys.trigger_events, and the
// fallback for logins that may not read it. The table's name is resolved in the named database,
// whichever database the client is in.
std::string mssql_triggers_query(std::string_view database, std::string_view schema, std::string_view table);
std::string mssql_triggers_fallback_query(std::string_view database, std::string_view schema, std::string_view table);
// The SQL Server and Windows logins of the server.
std::string mssql_logins_query();

}  // namespace morvex::db::mssql

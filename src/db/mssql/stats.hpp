// The statements of SQL Server table and statement statistics and how their rows become records.
// Invariant: every name in a statement is bracket-quoted or an N'...' literal with "'" doubled, and
// no reader here fails: a missing or unexpected cell gives the field's fallback.
#pragma once

#include <string>
#include <string_view>

#include "db/mssql/values.hpp"
#include "records/server_results.hpp"

namespace morvex::db::mssql {

// The row count of [database].[schema].[table].
std::string mssql_table_count_statement(std::string_view database, std::string_view schema, std::string_view table);
// Total, data and index kilobytes of one table, from the catalog of its database.
std::string mssql_table_size_statement(std::string_view database, std::string_view schema, std::string_view table);

// The record of one table: the row count is the count reply's first cell when an integer, else
// -1; each size is "<n> KB" of the size reply's first row (total, data, index), 0 where a cell is
// missing or not an integer. `sizes` is empty when the size statement failed.
records::TableStats mssql_table_stats(std::string_view database, std::string_view schema, std::string_view table,
                                      const MssqlRowSet &count, const MssqlRowSet &sizes);

inline constexpr std::string_view mssql_query_stats_probe = "SELECT TOP 1 1 AS probe FROM sys.dm_exec_query_stats";
extern const std::string_view mssql_query_stats_statement;

// Whether a failed probe means the login lacks VIEW SERVER STATE (a missing-permission answer,
// not a failure).
bool lacks_view_server_state(std::string_view probe_error);
// The answer for such a login: unavailable, with the grant to ask for.
records::QueryStats mssql_query_stats_without_permission();
// The entries of the statistics statement's rows, columns found by name ignoring ASCII case.
records::QueryStats mssql_query_stats(const MssqlRowSet &result);

}  // namespace morvex::db::mssql

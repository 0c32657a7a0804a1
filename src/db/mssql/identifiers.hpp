// How SQL Server statements name objects: bracket quoting, three-part names, and the select list
// and ORDER BY items of a table page, which convert the types a page cannot show or sort as they
// are. Invariant: every name goes through quote_mssql_ident ("]" doubled), so it is one token.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/change_errors.hpp"
#include "records/catalog_results.hpp"
#include "records/query_requests.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mssql {

// "[" + the name with every "]" doubled + "]"; nothing else changes and no name is refused.
std::string quote_mssql_ident(std::string_view name);
std::vector<std::string> quote_mssql_idents(std::span<const std::string> names);
// The column names of (column, value) pairs, quoted.
std::vector<std::string> quote_mssql_idents(const db::KeyPairs &pairs);
// [database].[schema].[table]
std::string mssql_qualified_name(std::string_view database, std::string_view schema, std::string_view table);

// "*", or every column spelt out when one of them needs a conversion to be shown (hierarchyid as
// its text, money and smallmoney as decimal(19, 4)).
std::string mssql_select_list(std::span<const records::ColumnInfo> columns);
std::vector<std::string> mssql_select_expressions(std::span<const records::ColumnInfo> columns);

// The ORDER BY expression of a column: large text, XML and image columns cast to a sortable type;
// spatial columns refused.
Result<std::string> mssql_sort_expression(std::string_view column, std::string_view column_type);
// The expression and " ASC" or " DESC"; the column's type is looked up by its exact name.
Result<std::string> mssql_order_by_item(const records::SortSpec &sort, std::span<const records::ColumnInfo> columns);
// One item per sort key, in key order; the first failure is the result.
Result<std::vector<std::string>> mssql_order_by_item(std::span<const records::SortSpec> sorts,
                                                     std::span<const records::ColumnInfo> columns);

}  // namespace morvex::db::mssql

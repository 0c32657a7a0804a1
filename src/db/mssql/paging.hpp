// The statements of one page of a SQL Server table and how their answers become the page: the
// count and the OFFSET ... FETCH NEXT page, both naming the table by its three-part name, so the
// client's current database is never switched. Invariant: a filter is written into a statement only
// trimmed, in parentheses and after row_filter_rejection accepted it; every name goes through
// quote_mssql_ident.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "db/mssql/values.hpp"
#include "records/catalog_results.hpp"
#include "records/query_requests.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mssql {

struct PageRequest {
    std::string database;
    std::string schema;
    std::string table;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    std::vector<records::SortSpec> sort;
    std::optional<std::string> filter;
    bool count = false;
};

struct PageStatements {
    std::optional<std::string> count;  // only when the request asks for a total
    std::string page;
};

// The requested sort followed by the primary-key columns it leaves out (each named once: the server
// refuses a column listed twice), else the first column the server can order, else "(SELECT NULL)":
// OFFSET needs an ORDER BY even when no order is defined.
Result<std::string> mssql_page_order_by(std::span<const records::ColumnInfo> columns,
                                        std::span<const records::SortSpec> sort);

// Refuses an empty column list, a sort on a spatial column and a rejected filter, in that order,
// before anything is sent.
Result<PageStatements> mssql_page_statements(std::span<const records::ColumnInfo> columns, const PageRequest &request);

// The count's first value when it is an integer, else 0.
std::int64_t mssql_page_total(const MssqlRowSet &count);

// The given records in the page's column order when every page column names one of them, else the
// whole given list (also for a page without rows, which brings no column names).
std::vector<records::ColumnInfo> mssql_page_columns(std::span<const records::ColumnInfo> columns,
                                                    const MssqlRowSet &page);

}  // namespace morvex::db::mssql

// The page statements and their mapping; see paging.hpp.
#include "db/mssql/paging.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/mssql/catalog_rows.hpp"
#include "db/mssql/identifiers.hpp"
#include "db/row_filter.hpp"
#include "db/sort_order.hpp"
#include "util/ascii.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {
namespace {

// Types the server cannot order by as they are.
bool orderable(const records::ColumnInfo &column) {
    const auto type = util::ascii_lower(column.data_type);
    return type != "xml" && type != "text" && type != "ntext" && type != "image" && type != "geometry" &&
           type != "geography";
}

}  // namespace

Result<std::string> mssql_page_order_by(std::span<const records::ColumnInfo> columns,
                                        std::span<const records::SortSpec> sort) {
    auto items = sort_then_primary_key(
        sort, columns, [columns](const records::SortSpec &spec) { return mssql_order_by_item(spec, columns); },
        &quote_mssql_ident);
    if (!items) return std::move(items).error();
    if (!items->empty()) return fmt::format("{}", fmt::join(*items, ", "));
    // OFFSET ... FETCH needs an ORDER BY: without a sort and a key, the first column that can be
    // ordered, else a constant, which leaves the order open.
    const auto first = std::find_if(columns.begin(), columns.end(), orderable);
    if (first != columns.end()) return quote_mssql_ident(first->name);
    return std::string("(SELECT NULL)");
}

Result<PageStatements> mssql_page_statements(std::span<const records::ColumnInfo> columns, const PageRequest &request) {
    if (columns.empty()) return runtime::make_error("Table has no columns (or table not found)");
    auto order_by = mssql_page_order_by(columns, request.sort);
    if (!order_by) return std::move(order_by).error();
    auto where = trimmed_where_clause(request.filter, util::sql::SqlDialect::SqlServer);
    if (!where) return std::move(where).error();
    const auto table = mssql_qualified_name(request.database, request.schema, request.table);
    PageStatements statements;
    if (request.count) statements.count = fmt::format("SELECT COUNT_BIG(*) AS c FROM {}{}", table, *where);
    statements.page = fmt::format("SELECT {} FROM {}{} ORDER BY {} OFFSET {} ROWS FETCH NEXT {} ROWS ONLY",
                                  mssql_select_list(columns), table, *where, *order_by, request.offset, request.limit);
    return statements;
}

std::int64_t mssql_page_total(const MssqlRowSet &count) {
    if (count.rows.empty() || count.rows.front().empty()) return 0;
    const auto &value = count.rows.front().front();
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned() &&
        value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return value.get<std::int64_t>();
    }
    return 0;
}

std::vector<records::ColumnInfo> mssql_page_columns(std::span<const records::ColumnInfo> columns,
                                                    const MssqlRowSet &page) {
    std::vector<records::ColumnInfo> given(columns.begin(), columns.end());
    std::vector<records::ColumnInfo> matched;
    matched.reserve(page.columns.size());
    for (const auto &name : page.columns) {
        auto found = find_column_info(columns, name);
        if (!found) return given;
        matched.push_back(std::move(*found));
    }
    return matched.empty() ? given : matched;
}

}  // namespace morvex::db::mssql

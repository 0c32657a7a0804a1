// MssqlDriver's table pages: the paging routine on the shared client, the counted page of the driver
// interface over the table's listed columns, and its uncounted page.
#include <utility>

#include "db/mssql/driver.hpp"
#include "db/mssql/paging.hpp"

namespace morvex::db::mssql {

// Both public fetches end here. Columns and request are taken by value, so the coroutine owns them
// across its awaits. The order is statements, optional count, page; the first failure ends the
// fetch and no partial result is returned.
Task<records::FetchRowsResult> MssqlDriver::fetch_rows_page(std::vector<records::ColumnInfo> columns,
                                                            PageRequest request) {
    // Built before any query, so a request that cannot be turned into statements fails with
    // nothing sent from here.
    auto statements = mssql_page_statements(columns, request);
    if (!statements) co_return std::move(statements).error();
    records::FetchRowsResult result;
    // -1 marks a total that was not counted and stays when there is no count statement; 0 would
    // claim an empty table.
    result.total_rows = -1;
    result.offset = request.offset;
    result.limit = request.limit;
    if (statements->count) {
        auto counted = co_await query(std::move(*statements->count));
        if (!counted) co_return std::move(counted).error();
        result.total_rows = mssql_page_total(*counted);
    }
    auto page = co_await query(std::move(statements->page));
    if (!page) co_return std::move(page).error();
    // Needs both the listed columns and the page's own reply, so it can only follow the page
    // query.
    result.columns = mssql_page_columns(columns, *page);
    result.rows = records::ResultRows::from_json(page->rows);
    co_return result;
}

Task<records::FetchRowsResult> MssqlDriver::fetch_rows(const std::string &database, const std::string &schema,
                                                       const std::string &table, std::uint64_t offset,
                                                       std::uint64_t limit, std::vector<records::SortSpec> sort,
                                                       std::optional<std::string> filter) {
    // The final true asks for the count. From here on the body reads the request and not the
    // reference parameters.
    PageRequest request{database, schema, table, offset, limit, std::move(sort), std::move(filter), true};
    auto columns = co_await list_columns(request.database, request.schema, request.table);
    if (!columns) co_return std::move(columns).error();
    co_return co_await fetch_rows_page(std::move(*columns), std::move(request));
}

// Skips the column listing and asks for no count. This is not a coroutine: the columns are copied
// into fetch_rows_page's own parameter, so the caller's vector need not outlive the call.
Task<records::FetchRowsResult> MssqlDriver::fetch_rows_with_columns(const std::string &database,
                                                                    const std::string &schema, const std::string &table,
                                                                    const std::vector<records::ColumnInfo> &columns,
                                                                    std::uint64_t offset, std::uint64_t limit,
                                                                    std::vector<records::SortSpec> sort,
                                                                    std::optional<std::string> filter) {
    return fetch_rows_page(
        columns, PageRequest{database, schema, table, offset, limit, std::move(sort), std::move(filter), false});
}

}  // namespace morvex::db::mssql

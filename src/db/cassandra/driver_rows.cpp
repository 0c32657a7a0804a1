// CassandraDriver's table pages. The schema argument means nothing to Cassandra. Invariant: the
// counted page lists the table's columns first, and pages in the order of those columns.
#include <utility>

#include "db/cassandra/driver.hpp"
#include "db/cassandra/paging.hpp"

namespace morvex::db::cassandra {

// The names are held by reference and database and table are read again after the column listing
// is awaited, so the caller must keep them alive until the task finishes. The sort and filter are
// taken by value and live in the coroutine itself.
Task<records::FetchRowsResult> CassandraDriver::fetch_rows(const std::string &database, const std::string &schema,
                                                           const std::string &table, std::uint64_t offset,
                                                           std::uint64_t limit, std::vector<records::SortSpec> sort,
                                                           std::optional<std::string> filter) {
    auto listing = list_columns(database, schema, table);
    auto columns = co_await std::move(listing);
    // A failed listing ends the fetch with its own error, before any page is requested.
    if (!columns) co_return std::move(columns).error();
    auto paging = cql_fetch_rows_page(*session_, std::move(columns).value(), std::move(sort), std::move(filter),
                                      database, table, offset, limit, true);
    co_return co_await std::move(paging);
}

// Skips the column listing and pages with the columns the caller already has. It is no coroutine:
// it hands back the paging task directly, and passes false where fetch_rows passes true as the
// last argument.
Task<records::FetchRowsResult> CassandraDriver::fetch_rows_with_columns(const std::string &database,
                                                                        const std::string &, const std::string &table,
                                                                        const std::vector<records::ColumnInfo> &columns,
                                                                        std::uint64_t offset, std::uint64_t limit,
                                                                        std::vector<records::SortSpec> sort,
                                                                        std::optional<std::string> filter) {
    return cql_fetch_rows_page(*session_, columns, std::move(sort), std::move(filter), database, table, offset, limit,
                               false);
}

}  // namespace morvex::db::cassandra

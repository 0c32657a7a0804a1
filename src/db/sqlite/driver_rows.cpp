// SqliteDriver's row paging: the filter checked before any connection is taken, then one page read
// on a pooled connection. Invariant: a page only reads.
#include "db/sqlite/driver.hpp"

#include <sqlite3.h>

#include "db/sqlite/on_connection.hpp"
#include "db/sqlite/paging.hpp"

namespace morvex::db::sqlite {

Task<records::FetchRowsResult> SqliteDriver::fetch_rows(const std::string &, const std::string &,
                                                        const std::string &table, std::uint64_t offset,
                                                        std::uint64_t limit, std::vector<records::SortSpec> sort,
                                                        std::optional<std::string> filter) {
    // Must come before the capture below, which moves `filter` away and leaves nothing dependable
    // to check. A refusal here costs no connection and no worker time.
    if (auto refused = check_row_filter(filter); !refused) co_return std::move(refused).error();
    // `sort` and `filter` are this coroutine's own values and can be moved; `table` is a reference
    // to the caller's string and is copied.
    auto page = [table, offset, limit, sort = std::move(sort), filter = std::move(filter)](sqlite3 *db) {
        return sqlite::fetch_rows(db, table, offset, limit, sort, filter);
    };
    co_return co_await on_connection(pool_, std::move(page));
}

// For a caller that already holds the table's columns: the page read takes them as given, so they
// should describe this same table.
Task<records::FetchRowsResult> SqliteDriver::fetch_rows_with_columns(
    const std::string &, const std::string &, const std::string &table, const std::vector<records::ColumnInfo> &columns,
    std::uint64_t offset, std::uint64_t limit, std::vector<records::SortSpec> sort, std::optional<std::string> filter) {
    // The same gate as in fetch_rows, repeated because this path does not go through it.
    if (auto refused = check_row_filter(filter); !refused) co_return std::move(refused).error();
    // The column list is copied for the worker, since it arrives by reference.
    auto page = [columns, table, offset, limit, sort = std::move(sort), filter = std::move(filter)](sqlite3 *db) {
        return fetch_rows_page(db, columns, table, offset, limit, sort, filter, false);
    };
    co_return co_await on_connection(pool_, std::move(page));
}

}  // namespace morvex::db::sqlite

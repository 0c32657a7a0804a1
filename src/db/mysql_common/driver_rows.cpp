// The table pages of the MySQL-family frame: both operations page through fetch_rows_page on the
// driver's pool, the table qualified by the database. Invariant: fetch_rows lists the columns through
// the driver's own listing before anything of the page is sent; the schema is never read.
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/paging.hpp"

namespace morvex::db::mysql_common {

Task<records::FetchRowsResult> MySqlFamilyDriver::fetch_rows(const std::string &database, const std::string &,
                                                             const std::string &table, std::uint64_t offset,
                                                             std::uint64_t limit, std::vector<records::SortSpec> sort,
                                                             std::optional<std::string> filter) {
    // A database is its own one schema.
    auto listing = list_columns(database, database, table);
    auto columns = co_await std::move(listing);
    if (!columns) co_return std::move(columns).error();
    auto paging = fetch_rows_page(pool(), database, table, std::move(columns).value(), offset, limit, std::move(sort),
                                  std::move(filter), true, takes_read_only_transactions());
    co_return co_await std::move(paging);
}

Task<records::FetchRowsResult> MySqlFamilyDriver::fetch_rows_with_columns(
    const std::string &database, const std::string &, const std::string &table,
    const std::vector<records::ColumnInfo> &columns, std::uint64_t offset, std::uint64_t limit,
    std::vector<records::SortSpec> sort, std::optional<std::string> filter) {
    auto paging = fetch_rows_page(pool(), database, table, columns, offset, limit, std::move(sort), std::move(filter),
                                  false, takes_read_only_transactions());
    co_return co_await std::move(paging);
}

}  // namespace morvex::db::mysql_common

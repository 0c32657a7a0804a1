// PgDriver's table pages: the pool of the requested database, then the page body both kinds
// share. Invariant: fetch_rows lists the columns through the driver's own (virtual) listing, so
// each kind pages with its own column list; fetch_rows_with_columns sends the page query alone.
#include "db/pg_common/driver.hpp"
#include "db/pg_common/paging.hpp"

namespace morvex::db::pg_common {

Task<records::FetchRowsResult> PgDriver::fetch_rows(const std::string &database, const std::string &schema,
                                                    const std::string &table, std::uint64_t offset, std::uint64_t limit,
                                                    std::vector<records::SortSpec> sort,
                                                    std::optional<std::string> filter) {
    auto pool = co_await pool_for_database(database);
    if (!pool) co_return std::move(pool).error();
    auto listing = list_columns(database, schema, table);
    auto columns = co_await std::move(listing);
    if (!columns) co_return std::move(columns).error();
    auto paging = fetch_rows_page(*pool, std::move(columns).value(), schema, table, offset, limit, std::move(sort),
                                  std::move(filter), true, kind_.session);
    co_return co_await std::move(paging);
}

Task<records::FetchRowsResult> PgDriver::fetch_rows_with_columns(const std::string &database, const std::string &schema,
                                                                 const std::string &table,
                                                                 const std::vector<records::ColumnInfo> &columns,
                                                                 std::uint64_t offset, std::uint64_t limit,
                                                                 std::vector<records::SortSpec> sort,
                                                                 std::optional<std::string> filter) {
    auto pool = co_await pool_for_database(database);
    if (!pool) co_return std::move(pool).error();
    auto paging = fetch_rows_page(*pool, columns, schema, table, offset, limit, std::move(sort), std::move(filter),
                                  false, kind_.session);
    co_return co_await std::move(paging);
}

}  // namespace morvex::db::pg_common

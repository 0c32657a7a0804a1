// SqliteDriver's import: rows inserted in one transaction on a pooled connection. Invariant: no rows
// take no connection.
#include "db/sqlite/driver.hpp"

#include <sqlite3.h>

#include "db/sqlite/changes.hpp"
#include "db/sqlite/on_connection.hpp"

namespace morvex::db::sqlite {

Task<std::uint64_t> SqliteDriver::import_data(const std::string &, const std::string &, const std::string &table,
                                              const std::vector<std::string> &columns,
                                              const records::ImportRows &rows) {
    if (rows.empty()) co_return std::uint64_t{0};
    auto import = [&table, &columns, &rows](sqlite3 *db) { return import_rows(db, table, columns, rows); };
    co_return co_await on_connection(pool_, std::move(import));
}

}  // namespace morvex::db::sqlite

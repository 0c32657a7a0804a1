// SqliteDriver's statistics: a table's read from the file, the rest fixed answers. Invariant: a
// statistic only reads.
#include "db/sqlite/driver.hpp"

#include <sqlite3.h>

#include "db/sqlite/fixed_answers.hpp"
#include "db/sqlite/on_connection.hpp"
#include "db/sqlite/table_stats.hpp"

namespace morvex::db::sqlite {

Task<records::TableStats> SqliteDriver::get_table_stats(const std::string &, const std::string &,
                                                        const std::string &table) {
    auto stats = [table](sqlite3 *db) { return sqlite::get_table_stats(db, table); };
    co_return co_await on_connection(pool_, std::move(stats));
}

Task<records::DatabaseStats> SqliteDriver::get_database_stats() { co_return fixed_database_stats(); }

Task<records::QueryStats> SqliteDriver::get_query_stats() { co_return unsupported_query_stats(); }

}  // namespace morvex::db::sqlite

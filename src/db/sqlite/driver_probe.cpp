// SqliteDriver's connection probe: one SELECT on a pooled connection. Invariant: true only when
// the statement ran.
#include "db/sqlite/driver.hpp"

#include <sqlite3.h>

#include "db/sqlite/execute.hpp"
#include "db/sqlite/on_connection.hpp"

namespace morvex::db::sqlite {

Task<bool> SqliteDriver::test_connection() {
    auto probe = [](sqlite3 *db) { return execute_plain(db, "SELECT 1"); };
    auto probed = co_await on_connection(pool_, std::move(probe));
    if (!probed) co_return std::move(probed).error();
    co_return true;
}

}  // namespace morvex::db::sqlite

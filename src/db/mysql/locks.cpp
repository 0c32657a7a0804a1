/*
 * Awaits the row-lock listing and returns it if it succeeded, otherwise awaits the shared
 * transaction listing and passes on its result or error.
 */
#include "db/mysql/locks.hpp"

#include <utility>

#include "db/mysql_common/locks.hpp"
#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::mysql {

records::LockInfo lock_info_from_data_lock_row(const mysql_common::Rows &rows, std::size_t row) {
    return mysql_common::row_lock_from_row(rows, row, "InnoDB");
}

Task<std::vector<records::LockInfo>> get_locks(const mysql_common::Pool &pool) {
    auto row_locks = mysql_common::list_records(pool, data_locks_query, {}, lock_info_from_data_lock_row);
    auto locks = co_await std::move(row_locks);
    // An empty list counts as success, so a server without open transactions is not asked a second
    // time.
    if (locks) co_return std::move(locks);
    // No data_locks table (MariaDB, MySQL before 8.0), the Performance Schema off or unreadable.
    auto transactions = mysql_common::get_locks(pool);
    co_return co_await std::move(transactions);
}

}  // namespace morvex::db::mysql

#include "db/tidb/locks.hpp"

#include "db/mysql_common/locks.hpp"
#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::tidb {

records::LockInfo tidb_lock_info_from_row(const mysql_common::Rows &rows, std::size_t row) {
    auto lock = mysql_common::transaction_lock_from_row(rows, row, "TiDB");
    lock.user.clear();  // the statement has no user; a row carrying one still names none
    return lock;
}

Task<std::vector<records::LockInfo>> get_locks(const mysql_common::Pool &pool) {
    return mysql_common::list_records(pool, tidb_locks_query, {}, tidb_lock_info_from_row);
}

}  // namespace morvex::db::tidb

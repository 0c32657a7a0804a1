/*
 * Joins the header's SQL pieces into two statements and reads either through the same row mapper.
 * The statement with the waits is tried first; the one without them runs only after it has failed.
 */
#include "db/tidb/locks.hpp"

#include <utility>

#include "db/mysql_common/locks.hpp"
#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::tidb {

std::string tidb_locks_query() {
    // The WITH clause has to open the statement, since the wait rows select from its w. The first
    // SELECT names the union's columns, which the closing ORDER BY relies on.
    std::string sql(tidb_lock_waits);
    sql += tidb_transaction_rows;
    sql += " UNION ALL ";
    sql += tidb_lock_wait_rows;
    sql += tidb_lock_order;
    return sql;
}

std::string tidb_transactions_query() {
    std::string sql(tidb_transaction_rows);
    sql += tidb_lock_order;
    return sql;
}

records::LockInfo tidb_lock_info_from_row(const mysql_common::Rows &rows, std::size_t row) {
    return mysql_common::row_lock_from_row(rows, row, "TiDB");
}

Task<std::vector<records::LockInfo>> get_locks(const mysql_common::Pool &pool) {
    auto with_waits = mysql_common::list_records(pool, tidb_locks_query(), {}, tidb_lock_info_from_row);
    auto locks = co_await std::move(with_waits);
    // An empty list is a success and ends here; only an error goes on, and it is dropped.
    if (locks) co_return std::move(locks);
    // Without the PROCESS privilege DATA_LOCK_WAITS is refused, while TIDB_TRX still shows the
    // login's own transactions.
    auto transactions = mysql_common::list_records(pool, tidb_transactions_query(), {}, tidb_lock_info_from_row);
    co_return co_await std::move(transactions);
}

}  // namespace morvex::db::tidb

// MySQL's lock view: the row locks of each open InnoDB transaction from the Performance Schema, and
// when that statement fails for any reason, one row per transaction as MariaDB lists them.
// Invariant: the first statement's failure never reaches the caller; only the fallback's does.
#pragma once

#include <cstddef>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql {

inline constexpr const char *data_locks_query =
    "SELECT r.trx_mysql_thread_id AS pid, CAST(r.trx_id AS CHAR) AS lock_id, IFNULL(CAST(l.OBJECT_SCHEMA AS CHAR), "
    "'') AS db, IFNULL(CAST(l.OBJECT_NAME AS CHAR), '') AS relation, IFNULL(CAST(l.LOCK_MODE AS CHAR), '') AS mode, "
    "CASE WHEN l.LOCK_STATUS = 'GRANTED' THEN 1 ELSE 0 END AS granted, IFNULL(r.trx_query, '') AS query, "
    "IFNULL(CAST(p.USER AS CHAR), '') AS user, IFNULL(CAST(r.trx_state AS CHAR), '') AS state, "
    "TIMESTAMPDIFF(SECOND, r.trx_started, NOW()) AS duration_s FROM information_schema.INNODB_TRX r LEFT JOIN "
    "performance_schema.data_locks l ON r.trx_id = l.ENGINE_TRANSACTION_ID LEFT JOIN information_schema.PROCESSLIST "
    "p ON r.trx_mysql_thread_id = p.ID ORDER BY r.trx_started";

// The row-lock statement's rows, else the transaction rows; the fallback's error when both fail.
Task<std::vector<records::LockInfo>> get_locks(const mysql_common::Pool &pool);

// One row-lock row, as row_lock_from_row reads it ("InnoDB" for an unreadable lock_id).
records::LockInfo lock_info_from_data_lock_row(const mysql_common::Rows &rows, std::size_t row);

}  // namespace morvex::db::mysql

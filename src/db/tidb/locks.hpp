// TiDB's lock view: one row per open transaction from its InnoDB-compatible transaction table,
// without the process list, so no row carries a user.
// Invariant: no value fails a row; user, database, relation and mode stay empty and granted true.
#pragma once

#include <cstddef>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::tidb {

inline constexpr const char *tidb_locks_query =
    "SELECT trx_mysql_thread_id AS pid, CAST(trx_id AS CHAR) AS lock_id, IFNULL(trx_query, '') AS query, "
    "IFNULL(CAST(trx_state AS CHAR), '') AS state, TIMESTAMPDIFF(SECOND, trx_started, NOW()) AS duration_s FROM "
    "information_schema.INNODB_TRX ORDER BY trx_started";

// The TiDB statement's rows, oldest transaction first; the client's error when it fails.
Task<std::vector<records::LockInfo>> get_locks(const mysql_common::Pool &pool);

// One row: "pid", "lock_id" ("TiDB" when unreadable), "query", "state" and "duration_s".
records::LockInfo tidb_lock_info_from_row(const mysql_common::Rows &rows, std::size_t row);

}  // namespace morvex::db::tidb

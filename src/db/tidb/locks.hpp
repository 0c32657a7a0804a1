// TiDB's lock view from its own tables (it has no INNODB_TRX): one row per open transaction of this
// TiDB node from TIDB_TRX, and for each lock wait of the cluster (DATA_LOCK_WAITS) a waiting row
// for the transaction that waits and a granted one for the transaction that holds the key, both on
// the key's database and table. Reading DATA_LOCK_WAITS takes the PROCESS privilege; without it
// (or when that statement fails for any reason) the transactions alone are listed.
// Invariant: no value fails a row; the pid is the transaction's session id, whole (TiDB's exceed
// 2^32 and 2^53); a wait whose transaction runs on another TiDB node keeps an empty pid, user and
// query.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::tidb {

// One row per open transaction of this TiDB node.
inline constexpr std::string_view tidb_transaction_rows =
    "SELECT t.SESSION_ID AS pid, CAST(t.ID AS CHAR) AS lock_id, IFNULL(t.DB, '') AS db, '' AS relation, '' AS mode, "
    "1 AS granted, IFNULL(t.CURRENT_SQL_DIGEST_TEXT, '') AS query, IFNULL(t.USER, '') AS user, "
    "IFNULL(CAST(t.STATE AS CHAR), '') AS state, TIMESTAMPDIFF(SECOND, t.START_TIME, NOW()) AS duration_s FROM "
    "information_schema.TIDB_TRX t";

// The cluster's lock waits, read once, with the database and table of each key from its KEY_INFO
// (NULL when that is not JSON or names neither).
inline constexpr std::string_view tidb_lock_waits =
    "WITH w AS (SELECT TRX_ID, CURRENT_HOLDING_TRX_ID, SQL_DIGEST_TEXT, CASE WHEN JSON_VALID(KEY_INFO) THEN "
    "JSON_UNQUOTE(JSON_EXTRACT(KEY_INFO, '$.db_name')) END AS db_name, CASE WHEN JSON_VALID(KEY_INFO) THEN "
    "JSON_UNQUOTE(JSON_EXTRACT(KEY_INFO, '$.table_name')) END AS table_name FROM information_schema.DATA_LOCK_WAITS) ";

// For each wait, the waiting transaction, then once per key and holder the holding one.
inline constexpr std::string_view tidb_lock_wait_rows =
    "SELECT t.SESSION_ID, CAST(w.TRX_ID AS CHAR), IFNULL(w.db_name, ''), IFNULL(w.table_name, ''), '', 0, "
    "COALESCE(w.SQL_DIGEST_TEXT, t.CURRENT_SQL_DIGEST_TEXT, ''), IFNULL(t.USER, ''), IFNULL(CAST(t.STATE AS CHAR), "
    "''), TIMESTAMPDIFF(SECOND, t.START_TIME, NOW()) FROM w LEFT JOIN information_schema.TIDB_TRX t ON t.ID = "
    "w.TRX_ID UNION ALL SELECT DISTINCT h.SESSION_ID, CAST(w.CURRENT_HOLDING_TRX_ID AS CHAR), IFNULL(w.db_name, ''), "
    "IFNULL(w.table_name, ''), '', 1, IFNULL(h.CURRENT_SQL_DIGEST_TEXT, ''), IFNULL(h.USER, ''), "
    "IFNULL(CAST(h.STATE AS CHAR), ''), TIMESTAMPDIFF(SECOND, h.START_TIME, NOW()) FROM w LEFT JOIN "
    "information_schema.TIDB_TRX h ON h.ID = w.CURRENT_HOLDING_TRX_ID";

// Waiting rows first, then the oldest transaction first (an unknown one last).
inline constexpr std::string_view tidb_lock_order = " ORDER BY granted, duration_s DESC";

// The transactions and the lock waits, in that order of listing.
std::string tidb_locks_query();
// The transactions alone.
std::string tidb_transactions_query();

// The rows of tidb_locks_query, else those of tidb_transactions_query; the second one's error when
// both fail.
Task<std::vector<records::LockInfo>> get_locks(const mysql_common::Pool &pool);

// One row: the columns of mysql_common::row_lock_from_row, "TiDB" standing in for an unreadable
// lock_id.
records::LockInfo tidb_lock_info_from_row(const mysql_common::Rows &rows, std::size_t row);

}  // namespace morvex::db::tidb

// The lock view's rows built from the server's open InnoDB transactions, one row per transaction:
// MariaDB's whole answer and MySQL's when its row-lock statement fails.
// Invariant: no value fails a row; the pid is read whatever the signedness the server gives its
// column (MariaDB and MySQL send it BIGINT UNSIGNED) and kept whole, in decimal.
#pragma once

#include <cstddef>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

inline constexpr const char *transaction_locks_query =
    "SELECT r.trx_mysql_thread_id AS pid, CAST(r.trx_id AS CHAR) AS lock_id, IFNULL(r.trx_query, '') AS query, "
    "IFNULL(CAST(p.USER AS CHAR), '') AS user, IFNULL(CAST(r.trx_state AS CHAR), '') AS state, "
    "TIMESTAMPDIFF(SECOND, r.trx_started, NOW()) AS duration_s FROM information_schema.INNODB_TRX r LEFT JOIN "
    "information_schema.PROCESSLIST p ON r.trx_mysql_thread_id = p.ID ORDER BY r.trx_started";

// The transaction statement's rows, oldest transaction first; the client's error when it fails.
Task<std::vector<records::LockInfo>> get_locks(const Pool &pool);

// One transaction row: columns "pid", "lock_id" (the transaction id, "InnoDB" when unreadable),
// "query", "user", "state" and "duration_s"; database, relation and mode empty, granted true.
records::LockInfo lock_info_from_row(const Rows &rows, std::size_t row);
// The same reading, with `unreadable_locktype` standing in for a "lock_id" that cannot be read.
records::LockInfo transaction_lock_from_row(const Rows &rows, std::size_t row, const char *unreadable_locktype);
// One row of a statement that lists the locks themselves: the transaction row's columns plus "db",
// "relation", "mode" (texts, empty when unreadable) and "granted" (an integer, true only when 1).
records::LockInfo row_lock_from_row(const Rows &rows, std::size_t row, const char *unreadable_locktype);

}  // namespace morvex::db::mysql_common

/*
 * Each row goes through the lenient field readers, so a NULL or an unexpected type costs only that
 * field, and list_view runs the query and collects the records.
 */
#include "db/pg_common/locks.hpp"

#include "db/pg_common/monitor_fields.hpp"

namespace morvex::db::pg_common {

records::LockInfo lock_info_from_pg_row(const Rows &rows, int row) {
    records::LockInfo lock;
    lock.pid = session_id_or_empty(rows, row, "pid");
    lock.locktype = text_or_empty(rows, row, "locktype");
    lock.database = text_or_empty(rows, row, "database");
    lock.relation = text_or_empty(rows, row, "relation");
    lock.mode = text_or_empty(rows, row, "mode");
    // With no readable boolean the lock counts as not granted, so it shows as waited for, not as
    // held.
    lock.granted = optional_field<bool>(rows, row, "granted").value_or(false);
    lock.query = text_or_empty(rows, row, "query");
    lock.user = text_or_empty(rows, row, "username");
    lock.state = text_or_empty(rows, row, "state");
    lock.duration_ms = statement_duration_ms(rows, row, "duration_ms");
    return lock;
}

Task<std::vector<records::LockInfo>> get_locks(const Pool &pool) {
    return list_view(pool, locks_query, lock_info_from_pg_row);
}

}  // namespace morvex::db::pg_common

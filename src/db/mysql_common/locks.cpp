/*
 * Builds lock records column by column. transaction_lock_from_row fills what both kinds of row
 * share, and row_lock_from_row runs it first, then sets the fields that describe a single lock.
 * get_locks passes lock_info_from_row as the row mapper, which fixes the fallback lock type.
 */
#include "db/mysql_common/locks.hpp"

#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::mysql_common {

records::LockInfo transaction_lock_from_row(const Rows &rows, std::size_t row, const char *unreadable_locktype) {
    records::LockInfo lock;
    lock.pid = integer_text_field(rows, row, "pid").value_or("");
    lock.locktype = optional_text(rows, row, "lock_id").value_or(unreadable_locktype);
    lock.granted = true;
    lock.query = optional_text(rows, row, "query").value_or("");
    lock.user = optional_text(rows, row, "user").value_or("");
    lock.state = optional_text(rows, row, "state").value_or("");
    // Seconds become milliseconds, 3 giving 3000.0; an unreadable duration leaves the field as the
    // record initialises it.
    if (const auto seconds = whole_number_field(rows, row, "duration_s")) lock.duration_ms = *seconds * 1000.0;
    return lock;
}

records::LockInfo row_lock_from_row(const Rows &rows, std::size_t row, const char *unreadable_locktype) {
    auto lock = transaction_lock_from_row(rows, row, unreadable_locktype);
    lock.database = optional_text(rows, row, "db").value_or("");
    lock.relation = optional_text(rows, row, "relation").value_or("");
    lock.mode = optional_text(rows, row, "mode").value_or("");
    // Replaces the true set by the shared reading. Either signedness is accepted, and an
    // unreadable value compares unequal to 1, so it counts as not granted.
    lock.granted = integer_bits_field(rows, row, "granted") == 1u;
    return lock;
}

records::LockInfo lock_info_from_row(const Rows &rows, std::size_t row) {
    return transaction_lock_from_row(rows, row, "InnoDB");
}

Task<std::vector<records::LockInfo>> get_locks(const Pool &pool) {
    return list_records(pool, transaction_locks_query, {}, lock_info_from_row);
}

}  // namespace morvex::db::mysql_common

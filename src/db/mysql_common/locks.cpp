#include "db/mysql_common/locks.hpp"

#include <cstdint>

#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::mysql_common {

records::LockInfo transaction_lock_from_row(const Rows &rows, std::size_t row, const char *unreadable_locktype) {
    records::LockInfo lock;
    if (const auto bits = integer_bits_field(rows, row, "pid"))
        lock.pid = static_cast<std::int32_t>(static_cast<std::uint32_t>(*bits));
    lock.locktype = optional_text(rows, row, "lock_id").value_or(unreadable_locktype);
    lock.granted = true;
    lock.query = optional_text(rows, row, "query").value_or("");
    lock.user = optional_text(rows, row, "user").value_or("");
    lock.state = optional_text(rows, row, "state").value_or("");
    if (const auto seconds = whole_number_field(rows, row, "duration_s")) lock.duration_ms = *seconds * 1000.0;
    return lock;
}

records::LockInfo lock_info_from_row(const Rows &rows, std::size_t row) {
    return transaction_lock_from_row(rows, row, "InnoDB");
}

Task<std::vector<records::LockInfo>> get_locks(const Pool &pool) {
    return list_records(pool, transaction_locks_query, {}, lock_info_from_row);
}

}  // namespace morvex::db::mysql_common

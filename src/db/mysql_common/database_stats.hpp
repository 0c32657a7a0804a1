// The MySQL-family monitoring sample: session counts from the driver's own process list and the
// server's cumulative counters from its global status, stamped when the counters arrived.
// Invariant: a process list that cannot be read counts no sessions and never fails the sample; a
// counter the server does not report, or reports as anything but a plain integer, is 0.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

// Which counters the server has: MySQL and MariaDB report InnoDB's row and buffer-pool counters as
// well; TiDB only its commits and rollbacks.
enum class StatusCounters : std::uint8_t { commits_and_innodb, commits_only };

inline constexpr const char *global_status_query =
    "SHOW GLOBAL STATUS WHERE Variable_name IN ('Com_commit', 'Com_rollback', 'Innodb_rows_inserted', "
    "'Innodb_rows_updated', 'Innodb_rows_deleted', 'Innodb_rows_read', 'Innodb_buffer_pool_reads', "
    "'Innodb_buffer_pool_read_requests')";
inline constexpr const char *tidb_global_status_query =
    "SHOW GLOBAL STATUS WHERE Variable_name IN ('Com_commit', 'Com_rollback')";

// The value of the first row whose name (column 0) is exactly `name`: column 1 as a signed decimal
// integer (an optional sign and digits only), 0 when no row matches or the value is anything else.
std::int64_t global_status_value(const Rows &rows, std::string_view name);

// Total, idle ("Sleep") and active (neither "Sleep" nor "Daemon") sessions into `stats`.
void count_sessions(const std::vector<records::SessionInfo> &sessions, records::DatabaseStats &stats);

// `driver`'s get_server_activity for the sessions, then the status statement on `pool`, whose
// failure is the call's.
Task<records::DatabaseStats> get_database_stats(DatabaseDriver &driver, const Pool &pool, StatusCounters counters);

}  // namespace morvex::db::mysql_common

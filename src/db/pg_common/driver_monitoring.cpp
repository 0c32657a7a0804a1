// PgDriver's monitoring views and backend cancel, all on the monitoring pool (on the default
// database, beside the main pool): they take no database, the server's session and lock views cover
// the whole server whichever database the pool is on, and no console run or page holds that pool.
// Invariant: CockroachDB shares the locks, and overrides the sessions and their cancel (it names
// sessions by id), the settings (read leniently) and the query statistics (a fixed answer).
#include "db/pg_common/activity.hpp"
#include "db/pg_common/cancel.hpp"
#include "db/pg_common/config.hpp"
#include "db/pg_common/driver.hpp"
#include "db/pg_common/locks.hpp"
#include "db/pg_common/query_stats.hpp"

namespace morvex::db::pg_common {

Task<std::vector<records::SessionInfo>> PgDriver::get_server_activity() {
    return pg_common::get_server_activity(monitoring_pool_);
}

Task<std::vector<records::LockInfo>> PgDriver::get_locks() { return pg_common::get_locks(monitoring_pool_); }

Task<std::vector<records::ServerSetting>> PgDriver::get_server_config() {
    return pg_common::get_server_config(monitoring_pool_);
}

Task<records::QueryStats> PgDriver::get_query_stats() { return pg_common::get_query_stats(monitoring_pool_); }

Task<void> PgDriver::cancel_query(const records::CancelQueryRequest &request) {
    return pg_common::cancel_query(monitoring_pool_, request.pid, request.query_start);
}

}  // namespace morvex::db::pg_common

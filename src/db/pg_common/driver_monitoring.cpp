// PgDriver's monitoring views, all on the monitoring pool (on the default
// database, beside the main pool): they take no database, the server's session and lock views cover
// the whole server whichever database the pool is on, and no console run or page holds that pool.
// Invariant: CockroachDB shares the locks, and overrides the sessions (it names sessions by id) and
// the settings (read leniently).
#include "db/pg_common/activity.hpp"
#include "db/pg_common/config.hpp"
#include "db/pg_common/driver.hpp"
#include "db/pg_common/locks.hpp"

namespace morvex::db::pg_common {

Task<std::vector<records::SessionInfo>> PgDriver::get_server_activity() {
    return pg_common::get_server_activity(monitoring_pool_);
}

Task<std::vector<records::LockInfo>> PgDriver::get_locks() { return pg_common::get_locks(monitoring_pool_); }

Task<std::vector<records::ServerSetting>> PgDriver::get_server_config() {
    return pg_common::get_server_config(monitoring_pool_);
}

}  // namespace morvex::db::pg_common

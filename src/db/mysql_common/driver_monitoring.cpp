// The MySQL-family frame's activity view, lock view and server settings, on the monitoring pool.
// Invariant: the lock view here is MariaDB's, the activity view MySQL's and TiDB's (MariaDB's names
// each statement run); each driver overrides what differs for it.
#include "db/mysql_common/activity.hpp"
#include "db/mysql_common/config.hpp"
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/locks.hpp"

namespace morvex::db::mysql_common {

Task<std::vector<records::SessionInfo>> MySqlFamilyDriver::get_server_activity() {
    return mysql_common::get_server_activity(monitoring_pool_);
}

Task<std::vector<records::LockInfo>> MySqlFamilyDriver::get_locks() {
    return mysql_common::get_locks(monitoring_pool_);
}

Task<std::vector<records::ServerSetting>> MySqlFamilyDriver::get_server_config() {
    return mysql_common::get_server_config(monitoring_pool_);
}

}  // namespace morvex::db::mysql_common

// The MySQL-family frame's activity view, session cancel and lock view, on the monitoring pool, and
// its triggers and routines, on the driver's pool. Invariant: the lock view and the two catalog
// listings here are MariaDB's (MySQL shares the listings), the activity view and its cancel MySQL's
// and TiDB's (MariaDB's name each statement run); each driver overrides what differs for it.
#include "db/mysql_common/activity.hpp"
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/locks.hpp"
#include "db/mysql_common/routines.hpp"

namespace morvex::db::mysql_common {

Task<std::vector<records::SessionInfo>> MySqlFamilyDriver::get_server_activity() {
    return mysql_common::get_server_activity(monitoring_pool_);
}

Task<void> MySqlFamilyDriver::cancel_query(const records::CancelQueryRequest &request) {
    return mysql_common::cancel_query(monitoring_pool_, request.pid);
}

Task<std::vector<records::LockInfo>> MySqlFamilyDriver::get_locks() {
    return mysql_common::get_locks(monitoring_pool_);
}

Task<std::vector<records::FunctionInfo>> MySqlFamilyDriver::list_functions(const std::string &database,
                                                                           const std::string &) {
    return mysql_common::list_functions(pool_, database);
}

Task<std::vector<records::TriggerInfo>> MySqlFamilyDriver::list_triggers(const std::string &database,
                                                                         const std::string &,
                                                                         const std::string &table) {
    return mysql_common::list_triggers(pool_, database, table);
}

}  // namespace morvex::db::mysql_common

// MariaDbDriver's session view, on the monitoring pool, naming each statement run. Invariant: the
// lock and settings views are the MySQL-family frame's.
#include "db/mariadb/activity.hpp"
#include "db/mariadb/driver.hpp"

namespace morvex::db::mariadb {

Task<std::vector<records::SessionInfo>> MariaDbDriver::get_server_activity() {
    return mariadb::get_server_activity(monitoring_pool());
}

}  // namespace morvex::db::mariadb

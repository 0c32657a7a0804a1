// MySqlFamilyDriver's cancel of a listed session's query, on the monitoring pool: MySQL's and
// TiDB's, which name no statement run. Invariant: MariaDB overrides it to kill only the run shown.
#include "db/mysql_common/activity.hpp"
#include "db/mysql_common/driver.hpp"

namespace morvex::db::mysql_common {

Task<void> MySqlFamilyDriver::cancel_query(const records::CancelQueryRequest &request) {
    return mysql_common::cancel_query(monitoring_pool_, request.pid);
}

}  // namespace morvex::db::mysql_common

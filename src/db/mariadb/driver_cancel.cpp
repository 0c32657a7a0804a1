// MariaDbDriver's cancel of a listed session's query, on the monitoring pool. Invariant: the
// statement run is killed by its query id, so only the run the list showed is cancelled.
#include "db/mariadb/activity.hpp"
#include "db/mariadb/driver.hpp"

namespace morvex::db::mariadb {

Task<void> MariaDbDriver::cancel_query(const records::CancelQueryRequest &request) {
    return mariadb::cancel_query(monitoring_pool(), request);
}

}  // namespace morvex::db::mariadb

// CockroachDbDriver's session and settings views, on the monitoring pool. Invariant: the lock view
// is the shared frame's.
#include "db/cockroachdb/activity.hpp"
#include "db/cockroachdb/config.hpp"
#include "db/cockroachdb/driver.hpp"

namespace morvex::db::cockroachdb {

Task<std::vector<records::SessionInfo>> CockroachDbDriver::get_server_activity() {
    return cockroachdb::get_server_activity(monitoring_pool());
}

Task<std::vector<records::ServerSetting>> CockroachDbDriver::get_server_config() {
    return cockroachdb::get_server_config(monitoring_pool());
}

}  // namespace morvex::db::cockroachdb

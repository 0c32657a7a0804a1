#include "db/mariadb/driver.hpp"

#include "db/mariadb/activity.hpp"

namespace morvex::db::mariadb {

Task<SharedDriver> MariaDbDriver::connect(const records::ConnectionConfig &config) {
    return mysql_common::connect_driver<MariaDbDriver>(config, mariadb_without_tls);
}

Task<std::vector<records::SessionInfo>> MariaDbDriver::get_server_activity() {
    return mariadb::get_server_activity(monitoring_pool());
}

Task<void> MariaDbDriver::cancel_query(const records::CancelQueryRequest &request) {
    return mariadb::cancel_query(monitoring_pool(), request);
}

}  // namespace morvex::db::mariadb

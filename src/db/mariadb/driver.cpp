// MariaDbDriver's connection, on the MySQL-family frame. Invariant: its operations sit in the
// driver_<family>.cpp files beside this one.
#include "db/mariadb/driver.hpp"

namespace morvex::db::mariadb {

Task<SharedDriver> MariaDbDriver::connect(const records::ConnectionConfig &config) {
    return mysql_common::connect_driver<MariaDbDriver>(config, mariadb_without_tls);
}

}  // namespace morvex::db::mariadb

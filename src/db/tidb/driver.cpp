// TiDbDriver's connection, on the MySQL-family frame. Invariant: its operations sit in the
// driver_<family>.cpp files beside this one.
#include "db/tidb/driver.hpp"

namespace morvex::db::tidb {

Task<SharedDriver> TiDbDriver::connect(const records::ConnectionConfig &config) {
    return mysql_common::connect_driver<TiDbDriver>(config, tidb_without_tls);
}

}  // namespace morvex::db::tidb

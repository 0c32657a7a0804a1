#include "db/tidb/driver.hpp"

namespace morvex::db::tidb {

Task<SharedDriver> TiDbDriver::connect(const records::ConnectionConfig &config) {
    return mysql_common::connect_driver<TiDbDriver>(config, tidb_without_tls);
}

}  // namespace morvex::db::tidb

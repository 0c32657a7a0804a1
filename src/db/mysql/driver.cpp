#include "db/mysql/driver.hpp"

#include "db/mysql/locks.hpp"

namespace morvex::db::mysql {

Task<SharedDriver> MySqlDriver::connect(const records::ConnectionConfig &config) {
    return mysql_common::connect_driver<MySqlDriver>(config, mysql_without_tls);
}

Task<std::vector<records::LockInfo>> MySqlDriver::get_locks() { return mysql::get_locks(monitoring_pool()); }

}  // namespace morvex::db::mysql

// MySqlDriver's connection, on the MySQL-family frame. Invariant: its operations sit in the
// driver_<family>.cpp files beside this one.
#include "db/mysql/driver.hpp"

namespace morvex::db::mysql {

Task<SharedDriver> MySqlDriver::connect(const records::ConnectionConfig &config) {
    return mysql_common::connect_driver<MySqlDriver>(config, mysql_without_tls);
}

}  // namespace morvex::db::mysql

// MySqlDriver's lock view, on the monitoring pool: the Performance Schema's row locks, MariaDB's
// listing when that fails. Invariant: the session and settings views are the MySQL-family frame's.
#include "db/mysql/driver.hpp"
#include "db/mysql/locks.hpp"

namespace morvex::db::mysql {

Task<std::vector<records::LockInfo>> MySqlDriver::get_locks() { return mysql::get_locks(monitoring_pool()); }

}  // namespace morvex::db::mysql

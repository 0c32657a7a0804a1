// TiDbDriver's lock view, on the monitoring pool: the node's transactions and the cluster's lock
// waits. Invariant: the session and settings views are the MySQL-family frame's.
#include "db/tidb/driver.hpp"
#include "db/tidb/locks.hpp"

namespace morvex::db::tidb {

Task<std::vector<records::LockInfo>> TiDbDriver::get_locks() { return tidb::get_locks(monitoring_pool()); }

}  // namespace morvex::db::tidb

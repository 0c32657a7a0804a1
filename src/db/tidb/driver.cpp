#include "db/tidb/driver.hpp"

#include "db/tidb/locks.hpp"

namespace morvex::db::tidb {

Task<SharedDriver> TiDbDriver::connect(const records::ConnectionConfig &config) {
    return mysql_common::connect_driver<TiDbDriver>(config, tidb_without_tls);
}

Task<std::vector<records::FunctionInfo>> TiDbDriver::list_functions(const std::string &, const std::string &) {
    co_return std::vector<records::FunctionInfo>{};
}

Task<std::vector<records::TriggerInfo>> TiDbDriver::list_triggers(const std::string &, const std::string &,
                                                                  const std::string &) {
    co_return std::vector<records::TriggerInfo>{};
}

Task<std::vector<records::LockInfo>> TiDbDriver::get_locks() { return tidb::get_locks(pool()); }

}  // namespace morvex::db::tidb

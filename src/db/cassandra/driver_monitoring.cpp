// CassandraDriver's monitoring views, fixed answers: no sessions, locks or settings are listed.
// Invariant: these answers send nothing.
#include "db/cassandra/driver.hpp"

namespace morvex::db::cassandra {

Task<std::vector<records::SessionInfo>> CassandraDriver::get_server_activity() {
    co_return std::vector<records::SessionInfo>{};
}

Task<std::vector<records::LockInfo>> CassandraDriver::get_locks() { co_return std::vector<records::LockInfo>{}; }

Task<std::vector<records::ServerSetting>> CassandraDriver::get_server_config() {
    co_return std::vector<records::ServerSetting>{};
}

}  // namespace morvex::db::cassandra

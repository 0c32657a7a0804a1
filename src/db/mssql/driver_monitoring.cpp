// MssqlDriver's monitoring views: the server's sessions, and fixed answers for locks and settings.
// Invariant: the fixed answers send nothing and never touch the client slot.
#include "db/mssql/activity.hpp"
#include "db/mssql/driver.hpp"

namespace morvex::db::mssql {

Task<std::vector<records::SessionInfo>> MssqlDriver::get_server_activity() {
    // The view is advisory: a login that may not read the DMVs sees no activity rather than an error.
    auto rows = co_await query(std::string(mssql_server_activity_statement));
    if (!rows) co_return std::vector<records::SessionInfo>{};
    co_return session_infos_from_rows(*rows);
}

Task<std::vector<records::LockInfo>> MssqlDriver::get_locks() { co_return std::vector<records::LockInfo>{}; }

Task<std::vector<records::ServerSetting>> MssqlDriver::get_server_config() {
    co_return std::vector<records::ServerSetting>{};
}

}  // namespace morvex::db::mssql

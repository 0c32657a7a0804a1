// SqliteDriver's monitoring: a file has no server, so fixed answers. Invariant: nothing is read.
#include "db/sqlite/driver.hpp"

#include "db/sqlite/fixed_answers.hpp"

namespace morvex::db::sqlite {

Task<std::vector<records::SessionInfo>> SqliteDriver::get_server_activity() { co_return no_server_activity(); }

Task<std::vector<records::LockInfo>> SqliteDriver::get_locks() { co_return no_locks(); }

Task<std::vector<records::ServerSetting>> SqliteDriver::get_server_config() { co_return no_server_config(); }

}  // namespace morvex::db::sqlite

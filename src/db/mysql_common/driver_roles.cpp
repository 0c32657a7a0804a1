// MySqlFamilyDriver's role operations, the same for the three kinds. Invariant: they never touch
// the server.
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/roles.hpp"

namespace morvex::db::mysql_common {

Task<std::vector<records::RoleInfo>> MySqlFamilyDriver::list_roles() { co_return mysql_common::list_roles(); }

Task<void> MySqlFamilyDriver::create_role(const records::CreateRoleRequest &request) {
    co_return mysql_common::create_role(request);
}

Task<void> MySqlFamilyDriver::drop_role(const std::string &name) { co_return mysql_common::drop_role(name); }

Task<void> MySqlFamilyDriver::alter_role(const records::AlterRoleRequest &request) {
    co_return mysql_common::alter_role(request);
}

}  // namespace morvex::db::mysql_common

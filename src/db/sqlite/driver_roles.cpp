// SqliteDriver's roles: a file has none, so fixed answers. Invariant: nothing is read or written.
#include "db/sqlite/driver.hpp"

#include "db/sqlite/fixed_answers.hpp"

namespace morvex::db::sqlite {

Task<std::vector<records::RoleInfo>> SqliteDriver::list_roles() { co_return no_roles(); }

Task<void> SqliteDriver::create_role(const records::CreateRoleRequest &) { co_return roles_unsupported(); }

Task<void> SqliteDriver::drop_role(const std::string &) { co_return roles_unsupported(); }

Task<void> SqliteDriver::alter_role(const records::AlterRoleRequest &) { co_return roles_unsupported(); }

}  // namespace morvex::db::sqlite

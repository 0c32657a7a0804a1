// PgDriver's role operations, on the main pool (role requests name no database): PostgreSQL's
// passwords go as verifiers. Invariant: CockroachDB overrides create and alter to send only the
// options it has, its passwords as typed; the listing and drop are the same.
#include "db/pg_common/driver.hpp"
#include "db/pg_common/roles.hpp"

namespace morvex::db::pg_common {

Task<std::vector<records::RoleInfo>> PgDriver::list_roles() { return pg_common::list_roles(main_pool_); }

Task<void> PgDriver::create_role(const records::CreateRoleRequest &request) {
    return pg_common::create_role(main_pool_, request, PasswordForm::Verifier);
}

Task<void> PgDriver::alter_role(const records::AlterRoleRequest &request) {
    return pg_common::alter_role(main_pool_, request, PasswordForm::Verifier);
}

Task<void> PgDriver::drop_role(const std::string &name) { return pg_common::drop_role(main_pool_, name); }

}  // namespace morvex::db::pg_common

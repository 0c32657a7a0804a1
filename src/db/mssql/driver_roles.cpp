// MssqlDriver's role operations: the server's logins listed, their creation, change and drop
// refused. Invariant: the refusals send nothing and never touch the client slot; a failed listing
// shows no logins.
#include "db/mssql/catalog_queries.hpp"
#include "db/mssql/catalog_rows.hpp"
#include "db/mssql/driver.hpp"

namespace morvex::db::mssql {
namespace {

// A failed listing shows no logins rather than an error.
Task<std::vector<records::RoleInfo>> query_logins(MssqlDriver &driver) {
    auto rows = co_await driver.query(mssql_logins_query());
    if (!rows) co_return std::vector<records::RoleInfo>{};
    co_return map_rows(*rows, login_role_info_from_row);
}

}  // namespace

Task<std::vector<records::RoleInfo>> MssqlDriver::list_roles() { return query_logins(*this); }

Task<void> MssqlDriver::create_role(const records::CreateRoleRequest &) {
    co_return make_error("Creating SQL Server logins from Morvex is not supported yet");
}

Task<void> MssqlDriver::drop_role(const std::string &) {
    co_return make_error("Dropping SQL Server logins from Morvex is not supported yet");
}

Task<void> MssqlDriver::alter_role(const records::AlterRoleRequest &) {
    co_return make_error("Altering SQL Server logins from Morvex is not supported yet");
}

}  // namespace morvex::db::mssql

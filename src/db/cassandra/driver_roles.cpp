// CassandraDriver's roles. Listing reads the authentication table and answers no roles when the
// server refuses that read (authentication off, no permission): the roles view then stays empty
// instead of failing. The role statements carry passwords and are never logged or echoed.
#include "db/cassandra/driver.hpp"
#include "db/cassandra/roles.hpp"
#include "db/cassandra/statements.hpp"

namespace morvex::db::cassandra {

Task<std::vector<records::RoleInfo>> CassandraDriver::list_roles() {
    auto asking = run_cql(*session_, std::string(list_roles_statement));
    auto answered = co_await std::move(asking);
    if (!answered) co_return std::vector<records::RoleInfo>{};
    auto rows = std::move(answered).value().into_rows();
    if (!rows) co_return std::move(rows).error();
    co_return role_infos(rows.value());
}

Task<void> CassandraDriver::create_role(const records::CreateRoleRequest &request) {
    auto creating = run_cql_for_effect(*session_, create_role_statement(request));
    co_return co_await std::move(creating);
}

Task<void> CassandraDriver::drop_role(const std::string &name) {
    auto dropping = run_cql_for_effect(*session_, drop_role_statement(name));
    co_return co_await std::move(dropping);
}

Task<void> CassandraDriver::alter_role(const records::AlterRoleRequest &request) {
    auto statement = alter_role_statement(request);
    if (!statement) co_return runtime::ok();
    auto altering = run_cql_for_effect(*session_, std::move(*statement));
    co_return co_await std::move(altering);
}

}  // namespace morvex::db::cassandra

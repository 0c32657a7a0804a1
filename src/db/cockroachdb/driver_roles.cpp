// CockroachDbDriver's role creation and change, on the main pool, with only the options CockroachDB
// has and its passwords as typed. Invariant: the listing and drop are the shared frame's.
#include "db/cockroachdb/driver.hpp"
#include "db/cockroachdb/roles.hpp"

namespace morvex::db::cockroachdb {

Task<void> CockroachDbDriver::create_role(const records::CreateRoleRequest &request) {
    return cockroachdb::create_role(main_pool(), request);
}

Task<void> CockroachDbDriver::alter_role(const records::AlterRoleRequest &request) {
    return cockroachdb::alter_role(main_pool(), request);
}

}  // namespace morvex::db::cockroachdb

// The role operations of the MySQL family: role management is not offered, so the listing is
// empty and every change fails with one message, which names MySQL on MariaDB and TiDB connections
// alike. Invariant: none of these reads its request or sends anything to the server.
#pragma once

#include <string>
#include <vector>

#include "records/server_requests.hpp"
#include "records/server_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

inline std::vector<records::RoleInfo> list_roles() { return {}; }

inline Error role_management_unsupported() { return make_error("Role management not yet implemented for MySQL"); }

inline Result<void> create_role(const records::CreateRoleRequest & /*request*/) {
    return role_management_unsupported();
}
inline Result<void> drop_role(const std::string & /*name*/) { return role_management_unsupported(); }
inline Result<void> alter_role(const records::AlterRoleRequest & /*request*/) { return role_management_unsupported(); }

}  // namespace morvex::db::mysql_common

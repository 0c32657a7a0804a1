// The CQL texts of role management and the reading of the role table. Invariant: role names and
// passwords are written only as CQL string constants (every "'" doubled); these texts carry
// passwords, so nothing here or in its callers logs or echoes them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/cassandra/cql/wire/result_message.hpp"
#include "records/server_requests.hpp"
#include "records/server_results.hpp"

namespace morvex::db::cassandra {

inline constexpr std::string_view list_roles_statement = "SELECT role, is_superuser, can_login FROM system_auth.roles";

// Roles in the server's order: none when the columns are not (text, boolean, boolean); a row with
// a cell that does not read so is skipped. Cassandra knows no database creation, replication
// right, connection limit, expiry or membership to show.
std::vector<records::RoleInfo> role_infos(const cql::Rows &rows);

// CREATE ROLE with PASSWORD (when given), LOGIN and SUPERUSER; the other request fields have no
// Cassandra counterpart.
std::string create_role_statement(const records::CreateRoleRequest &request);

// ALTER ROLE with the given ones of PASSWORD, LOGIN and SUPERUSER; none when nothing of those is
// given.
std::optional<std::string> alter_role_statement(const records::AlterRoleRequest &request);

std::string drop_role_statement(std::string_view name);

}  // namespace morvex::db::cassandra

// CockroachDB's CREATE and ALTER ROLE: its role options are LOGIN, CREATEDB, CREATEROLE, PASSWORD
// and VALID UNTIL among those the interface asks for; it has neither SUPERUSER (membership in the
// admin role gives those rights) nor a per-role connection limit.
// Invariant: SUPERUSER, NOSUPERUSER and CONNECTION LIMIT are never sent; a request that would
// change either is refused with its message before any role statement is sent, and one that
// leaves them as CockroachDB has them (no superuser and no limit for a new role, the listed state
// for an existing one) sends the other options alone, the password as typed.
#pragma once

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"
#include "records/server_requests.hpp"

namespace morvex::db::cockroachdb {

inline constexpr const char *no_superuser_message =
    "CockroachDB has no superuser option for a role: a role has every right as a member of the admin role "
    "(GRANT admin TO the role, REVOKE admin FROM the role). Nothing was changed.";
inline constexpr const char *no_connection_limit_message =
    "CockroachDB has no connection limit for a role: leave the limit unlimited (-1). Nothing was changed.";

// What the catalog says of the role's superuser flag and connection limit, read before an alter
// that names either.
inline constexpr const char *role_state_query =
    "SELECT rolsuper, COALESCE(rolconnlimit, -1)::int4 AS rolconnlimit FROM pg_roles WHERE rolname = $1";

// "CREATE ROLE name WITH" login, create-database and create-role, then PASSWORD and VALID UNTIL
// when given; refused when the request asks for a superuser or a limit other than -1.
Task<void> create_role(const pg_common::Pool &pool, records::CreateRoleRequest request);
// "ALTER ROLE name WITH" the options the request gives; a superuser flag or limit that differs
// from the listed one is refused, one equal to it is left out. No option left: success, nothing more
// sent; no such role while its state had to be read: its own message.
Task<void> alter_role(const pg_common::Pool &pool, records::AlterRoleRequest request);

}  // namespace morvex::db::cockroachdb

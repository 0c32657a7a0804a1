// The server's roles: the listing with attributes and memberships, and CREATE, ALTER and DROP ROLE
// built from the interface's requests, each one statement over the extended protocol on a
// connection of the main pool, outside any transaction of ours.
// Invariant: a role name reaches SQL only through quote_pg_ident and every other text only as a
// literal, on a session with standard_conforming_strings on, U+0000 refused before anything is
// sent; with PasswordForm::Verifier a password leaves the program only as the verifier the server
// stores.
#pragma once

#include <string>
#include <vector>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"
#include "records/server_requests.hpp"
#include "records/server_results.hpp"

namespace morvex::db::pg_common {

// How a role's password is written into its statement.
enum class PasswordForm {
    // PostgreSQL: hashed on the client with the session's password_encryption, so that neither
    // pg_stat_statements nor the server log ever holds it. An empty password stays '', which makes
    // the server clear it (a verifier of "" would set one).
    Verifier,
    // CockroachDB: as the user typed it.
    AsTyped,
};

// Every role of the server, built-in ones included, ordered by name.
Task<std::vector<records::RoleInfo>> list_roles(const Pool &pool);
// "CREATE ROLE name WITH" the four attributes, the connection limit, then PASSWORD and VALID UNTIL
// when given.
Task<void> create_role(const Pool &pool, records::CreateRoleRequest request, PasswordForm form);
// "ALTER ROLE name WITH" the options the request gives; none given: success with nothing sent.
Task<void> alter_role(const Pool &pool, records::AlterRoleRequest request, PasswordForm form);
// "DROP ROLE IF EXISTS name": a role that does not exist is no failure.
Task<void> drop_role(const Pool &pool, std::string name);

}  // namespace morvex::db::pg_common

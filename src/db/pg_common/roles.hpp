// The server's roles: the listing with attributes and memberships, and CREATE, ALTER and DROP ROLE
// built from the interface's requests, each one statement over the extended protocol on a
// connection of the main pool, outside any transaction of ours.
// Invariant: a role name reaches SQL only through quote_pg_ident and every other text only as a
// literal, on a session with standard_conforming_strings on, U+0000 refused before anything is
// sent; with PasswordForm::Verifier a password leaves the program only as the verifier the server
// stores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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

// The options of a role statement in the order they are written; an absent one is left out.
struct RoleOptions {
    std::optional<bool> superuser;
    std::optional<bool> login;
    std::optional<bool> create_db;
    std::optional<bool> create_role;
    std::optional<std::int32_t> connection_limit;
    std::optional<std::string> password;
    std::optional<std::string> valid_until;

    bool empty() const {
        return !superuser && !login && !create_db && !create_role && !connection_limit && !password && !valid_until;
    }
    // Whether the statement carries a literal, which only a session that reads backslashes as
    // plain characters keeps closed where quote doubling says.
    bool writes_text() const { return password.has_value() || valid_until.has_value(); }
};

// Every option a request names: a create names all four attributes and the connection limit.
RoleOptions role_options(const records::CreateRoleRequest &request);
RoleOptions role_options(const records::AlterRoleRequest &request);

// "`verb` ROLE name WITH" the options, on one connection taken for it.
Task<void> send_role_statement(const Pool &pool, std::string_view verb, std::string name, RoleOptions options,
                               PasswordForm form);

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

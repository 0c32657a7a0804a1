// The role listing and the role statements; see roles.hpp.
#include "db/pg_common/roles.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "db/pg_common/catalog_row.hpp"
#include "db/pg_common/identifiers.hpp"
#include "db/pg_common/literals.hpp"
#include "db/pg_common/password_verifier.hpp"
#include "db/pg_common/table_ddl.hpp"
#include "runtime/spawn_blocking.hpp"

namespace morvex::db::pg_common {
namespace {

namespace asio = boost::asio;

// The joins give one row per membership, and the grouping folds them into one row per role. A role
// without memberships has a single joined row with a NULL grp.rolname; the filter drops it and
// COALESCE turns the resulting NULL into an empty array. The casts to int4 and text match the
// types role_from_row reads.
constexpr const char *roles_query =
    "SELECT r.rolname, r.rolsuper, r.rolcanlogin, r.rolcreatedb, r.rolcreaterole, r.rolreplication, "
    "COALESCE(r.rolconnlimit, -1)::int4 as rolconnlimit, r.rolvaliduntil::text, COALESCE(array_agg(grp.rolname) "
    "FILTER (WHERE grp.rolname IS NOT NULL), ARRAY[]::text[]) as member_of FROM pg_roles r LEFT JOIN "
    "pg_auth_members am ON am.member = r.oid LEFT JOIN pg_roles grp ON grp.oid = am.roleid GROUP BY r.oid, "
    "r.rolname, r.rolsuper, r.rolcanlogin, r.rolcreatedb, r.rolcreaterole, r.rolreplication, r.rolconnlimit, "
    "r.rolvaliduntil ORDER BY r.rolname";

// The name, the flags and the connection limit are required: one that is NULL or of another type
// fails the row. The expiry and the memberships are not, and come out empty instead.
Result<records::RoleInfo> role_from_row(const Rows &rows, int row) {
    records::RoleInfo role;
    auto name = rows.get<std::string>(row, "rolname");
    if (!name) return std::move(name).error();
    role.name = std::move(name).value();
    // Pairs each column with the field it fills. A further flag needs its pair here and its column
    // in both the select list and the GROUP BY of roles_query.
    const std::pair<const char *, bool records::RoleInfo::*> flags[] = {
        {"rolsuper", &records::RoleInfo::is_superuser},
        {"rolcanlogin", &records::RoleInfo::can_login},
        {"rolcreatedb", &records::RoleInfo::can_create_db},
        {"rolcreaterole", &records::RoleInfo::can_create_role},
        {"rolreplication", &records::RoleInfo::is_replication}};
    for (const auto &[column, field] : flags) {
        auto flag = rows.get<bool>(row, column);
        if (!flag) return std::move(flag).error();
        role.*field = *flag;
    }
    auto limit = rows.get<std::int32_t>(row, "rolconnlimit");
    if (!limit) return std::move(limit).error();
    role.connection_limit = *limit;
    role.valid_until = optional_field<std::string>(rows, row, "rolvaliduntil");
    role.member_of = optional_field<TextList>(rows, row, "member_of").value_or(TextList{});
    return role;
}

// Both requests name the same fields; the create's are all present but the password and expiry.
template <class Request>
RoleOptions options_of(const Request &request) {
    // The values are matched by position, so their order must follow the declaration of
    // RoleOptions. Two swapped flags would still compile and set the wrong attribute.
    return RoleOptions{request.is_superuser,     request.can_login, request.can_create_db, request.can_create_role,
                       request.connection_limit, request.password,  request.valid_until};
}

// CREATE ROLE and ALTER ROLE take no $1 parameters, so texts have to be written into the statement
// as literals.
std::string text_literal(const std::string &text) { return pg_literal(nlohmann::json(text)); }

// An option that is not set adds no word, which makes an ALTER leave that attribute alone; false
// is different and writes the NO form. With login true, create_db false and a limit of 5 the list
// is "LOGIN NOCREATEDB CONNECTION LIMIT 5".
std::string option_list(const RoleOptions &options) {
    std::vector<std::string> words;
    const auto flag = [&words](const std::optional<bool> &value, const char *on, const char *off) {
        if (value) words.emplace_back(*value ? on : off);
    };
    flag(options.superuser, "SUPERUSER", "NOSUPERUSER");
    flag(options.login, "LOGIN", "NOLOGIN");
    flag(options.create_db, "CREATEDB", "NOCREATEDB");
    flag(options.create_role, "CREATEROLE", "NOCREATEROLE");
    if (options.connection_limit) words.push_back(fmt::format("CONNECTION LIMIT {}", *options.connection_limit));
    if (options.password) words.push_back("PASSWORD " + text_literal(*options.password));
    if (options.valid_until) words.push_back("VALID UNTIL " + text_literal(*options.valid_until));
    return fmt::format("{}", fmt::join(words, " "));
}

// The first refusal is kept, since each later check runs only while `checked` is ok. PostgreSQL
// text cannot hold a NUL byte.
Result<void> refuse_nul_in(const std::string &name, const RoleOptions &options) {
    auto checked = refuse_nul(name, "role name");
    if (checked && options.password) checked = refuse_nul(*options.password, "password");
    if (checked && options.valid_until) checked = refuse_nul(*options.valid_until, "expiry time");
    return checked;
}

// md5 salts with the role's name as the server keeps it: a name longer than an identifier may be is
// cut at a character boundary of the server's own encoding, which only the server knows.
asio::awaitable<Result<std::string>> stored_role_name(Connection &connection, std::string role) {
    // The cast to name does the cutting: on a server with the usual 63-byte limit, a role of 70
    // ASCII letters comes back as its first 63.
    auto naming = connection.query("SELECT $1::name::text AS role_name", {std::move(role)});
    auto rows = co_await std::move(naming);
    if (!rows) co_return std::move(rows).error();
    if (rows->empty()) co_return make_error("no rows returned by a query that expected to return at least one row");
    co_return rows->get<std::string>(0, "role_name");
}

// The verifier of `password` by the algorithm this session's password_encryption names; the hash
// runs on the blocking pool, since SCRAM iterates it thousands of times.
asio::awaitable<Result<std::string>> verifier_for(Connection &connection, std::string password, std::string role) {
    auto reading = connection.query("SHOW password_encryption");
    auto rows = co_await std::move(reading);
    if (!rows) co_return std::move(rows).error();
    if (rows->empty()) co_return make_error("The server did not say how it encrypts passwords.");
    auto algorithm = rows->get<std::string>(0, "password_encryption");
    if (!algorithm) co_return std::move(algorithm).error();
    // SCRAM does not mix the role's name into its verifier, so only md5 pays for the extra query.
    // From here on `role` is the name as stored.
    if (*algorithm == "md5") {
        auto naming = stored_role_name(connection, std::move(role));
        auto stored = co_await std::move(naming);
        if (!stored) co_return std::move(stored).error();
        role = std::move(stored).value();
    }
    // The job owns its strings by moving them in, so it refers to nothing in this coroutine's
    // frame while it runs on another thread.
    auto hash = [password = std::move(password), role = std::move(role), algorithm = std::move(algorithm).value()] {
        return password_verifier(password, role, algorithm);
    };
    auto hashing = runtime::spawn_blocking(std::move(hash));
    co_return co_await std::move(hashing);
}

}  // namespace

RoleOptions role_options(const records::CreateRoleRequest &request) { return options_of(request); }
RoleOptions role_options(const records::AlterRoleRequest &request) { return options_of(request); }

// Everything after the NUL check happens on one leased connection. That matters because
// standard_conforming_strings and password_encryption are session settings: what is checked or
// read here holds for the statement sent at the end. `verb` is a view kept across suspensions and
// goes into the SQL unquoted, so it must be a keyword whose text outlives the call, as the
// literals "CREATE" and "ALTER" do.
Task<void> send_role_statement(const Pool &pool, std::string_view verb, std::string name, RoleOptions options,
                               PasswordForm form) {
    // Done before a connection is acquired, so a refused request takes nothing from the pool.
    auto refused = refuse_nul_in(name, options);
    if (!refused) co_return refused;
    auto acquiring = pool.acquire();
    auto lease = co_await std::move(acquiring);
    if (!lease) co_return std::move(lease).error();
    auto connection = std::move(lease).value();
    // With the setting off, the server reads a backslash inside '...' as an escape, and a literal
    // could mean something else than was written. The check therefore has to precede the statement
    // that carries the literals.
    if (options.writes_text()) {
        auto safe = require_standard_conforming_strings(*connection);
        if (!safe) co_return safe;
    }
    // The verifier replaces the password before the SQL is built, so the statement text carries
    // only the hash, which PostgreSQL recognizes and stores as it is. An empty password is not
    // hashed, and in any other form the password is sent as given.
    if (form == PasswordForm::Verifier && options.password && !options.password->empty()) {
        auto hashing = verifier_for(*connection, std::move(*options.password), name);
        auto verifier = co_await std::move(hashing);
        if (!verifier) co_return std::move(verifier).error();
        options.password = std::move(verifier).value();
    }
    // The name is an identifier and the option texts are literals, so the two are quoted by
    // different rules.
    auto running = connection->query(
        fmt::format("{} ROLE {} WITH {}", verb, quote_pg_ident(name), option_list(options)));
    auto ran = co_await std::move(running);
    if (!ran) co_return std::move(ran).error();
    co_return runtime::ok();
}

Task<std::vector<records::RoleInfo>> list_roles(const Pool &pool) {
    return list_records(pool, roles_query, {}, role_from_row);
}

Task<void> create_role(const Pool &pool, records::CreateRoleRequest request, PasswordForm form) {
    auto sending = send_role_statement(pool, "CREATE", request.name, role_options(request), form);
    co_return co_await std::move(sending);
}

Task<void> alter_role(const Pool &pool, records::AlterRoleRequest request, PasswordForm form) {
    auto options = role_options(request);
    // With nothing to change no connection is taken and no statement sent, so the call succeeds
    // without the server being asked whether the role exists.
    if (options.empty()) co_return runtime::ok();
    auto sending = send_role_statement(pool, "ALTER", request.name, std::move(options), form);
    co_return co_await std::move(sending);
}

// IF EXISTS makes dropping a role that is not there a success, so repeating the call does no harm.
Task<void> drop_role(const Pool &pool, std::string name) {
    auto refused = refuse_nul(name, "role name");
    if (!refused) co_return refused;
    auto dropping = run_ddl_statement(pool, "DROP ROLE IF EXISTS " + quote_pg_ident(name));
    co_return co_await std::move(dropping);
}

}  // namespace morvex::db::pg_common

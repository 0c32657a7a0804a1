// Role statements and the role table's rows; see roles.hpp.
#include "db/cassandra/roles.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/cassandra/typed_cells.hpp"
#include "util/sql/quoting.hpp"

namespace morvex::db::cassandra {
namespace {

// The text it's becomes 'it''s', so a quote inside a name or password does not end the constant.
std::string string_constant(std::string_view text) { return util::sql::enclose_doubling(text, "'", '\''); }

std::string_view boolean_text(bool value) { return value ? "true" : "false"; }

// An unset option is left out, while one set to false is written. No password, login true and
// superuser false give "LOGIN = true AND SUPERUSER = false". With nothing set the result is empty,
// which cannot follow WITH.
std::string role_options(const std::optional<std::string> &password, std::optional<bool> can_login,
                         std::optional<bool> is_superuser) {
    std::vector<std::string> options;
    if (password) options.push_back("PASSWORD = " + string_constant(*password));
    if (can_login) options.push_back(fmt::format("LOGIN = {}", boolean_text(*can_login)));
    if (is_superuser) options.push_back(fmt::format("SUPERUSER = {}", boolean_text(*is_superuser)));
    return fmt::format("{}", fmt::join(options, " AND "));
}

// One row of (role, is_superuser, can_login); none when a cell does not read.
std::optional<records::RoleInfo> role_info(const std::vector<cql::OptionalValue> &cells) {
    // The cells are taken by position, in the column order of list_roles_statement.
    auto name = text_cell(cells[0]);
    const auto is_superuser = boolean_cell(cells[1]);
    const auto can_login = boolean_cell(cells[2]);
    if (!name || !is_superuser || !can_login) return std::nullopt;
    records::RoleInfo role;
    role.name = std::move(*name);
    role.is_superuser = *is_superuser;
    role.can_login = *can_login;
    // A Cassandra superuser may create roles; nothing else grants it here.
    role.can_create_role = *is_superuser;
    return role;
}

}  // namespace

std::vector<records::RoleInfo> role_infos(const cql::Rows &rows) {
    // The type list, the SELECT's columns and the indexes in role_info follow one order; change
    // them together.
    return read_typed_rows(rows, {CellType::Text, CellType::Boolean, CellType::Boolean}, role_info);
}

std::string create_role_statement(const records::CreateRoleRequest &request) {
    return fmt::format("CREATE ROLE {} WITH {}", string_constant(request.name),
                       role_options(request.password, request.can_login, request.is_superuser));
}

std::optional<std::string> alter_role_statement(const records::AlterRoleRequest &request) {
    // Without this test the text would end after WITH, which CQL does not accept; none tells the
    // caller that there is nothing to send.
    if (!request.password && !request.can_login && !request.is_superuser) return std::nullopt;
    return fmt::format("ALTER ROLE {} WITH {}", string_constant(request.name),
                       role_options(request.password, request.can_login, request.is_superuser));
}

// CQL takes a role name as a string constant too, which keeps its case, whereas an unquoted name
// would be folded to lower case.
std::string drop_role_statement(std::string_view name) { return "DROP ROLE " + string_constant(name); }

}  // namespace morvex::db::cassandra

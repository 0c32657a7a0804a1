/*
 * Turns role requests into pg_common role options, strips the two CockroachDB lacks, and hands the
 * rest to the shared statement sender. Creation compares those two with a default RoleState, while
 * alteration compares them with the row read from pg_roles. That read happens only when the
 * request names one of them, so a plain password change goes straight to ALTER.
 */
#include "db/cockroachdb/roles.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "db/pg_common/roles.hpp"
#include "db/pg_common/table_ddl.hpp"

namespace morvex::db::cockroachdb {
namespace {

// The defaults double as the state of a role about to be created; -1 means no limit, as in the
// COALESCE of role_state_query.
struct RoleState {
    bool superuser = false;
    std::int32_t connection_limit = -1;
};

// The listed state of `name`, none when there is no such role.
Task<std::optional<RoleState>> role_state(const pg_common::Pool &pool, std::string name) {
    auto reading = pg_common::query_on(pool, role_state_query, {std::move(name)});
    auto rows = co_await std::move(reading);
    if (!rows) co_return std::move(rows).error();
    // An empty optional inside a success keeps "no such role" apart from a failed read, so the
    // caller can word its own message.
    if (rows->empty()) co_return std::optional<RoleState>{};
    auto superuser = rows->get<bool>(0, "rolsuper");
    if (!superuser) co_return std::move(superuser).error();
    auto limit = rows->get<std::int32_t>(0, "rolconnlimit");
    if (!limit) co_return std::move(limit).error();
    co_return std::optional<RoleState>{RoleState{*superuser, *limit}};
}

// The options without the two CockroachDB lacks, once they ask for no change from `state`.
Result<pg_common::RoleOptions> without_missing_options(pg_common::RoleOptions options, const RoleState &state) {
    // An absent option passes. Against the default state, a limit of 5 is refused, while -1 passes
    // and is cleared below.
    if (options.superuser && *options.superuser != state.superuser) return make_error(no_superuser_message);
    if (options.connection_limit && *options.connection_limit != state.connection_limit)
        return make_error(no_connection_limit_message);
    options.superuser.reset();
    options.connection_limit.reset();
    return options;
}

}  // namespace

Task<void> create_role(const pg_common::Pool &pool, records::CreateRoleRequest request) {
    auto options = without_missing_options(pg_common::role_options(request), RoleState{});
    if (!options) co_return std::move(options).error();
    auto sending = pg_common::send_role_statement(pool, "CREATE", std::move(request.name), std::move(options).value(),
                                                  pg_common::PasswordForm::AsTyped);
    co_return co_await std::move(sending);
}

Task<void> alter_role(const pg_common::Pool &pool, records::AlterRoleRequest request) {
    auto options = pg_common::role_options(request);
    if (options.superuser || options.connection_limit) {
        // The name is bound into the catalog query before the role statement is built, so it is
        // checked here first.
        auto named = pg_common::refuse_nul(request.name, "role name");
        if (!named) co_return named;
        auto reading = role_state(pool, request.name);
        auto state = co_await std::move(reading);
        if (!state) co_return std::move(state).error();
        if (!*state) co_return make_error(fmt::format("role \"{}\" does not exist", request.name));
        auto kept = without_missing_options(std::move(options), **state);
        if (!kept) co_return std::move(kept).error();
        options = std::move(kept).value();
    }
    // Reached, for example, when the request held only superuser = false for a role that is not
    // one: the option was cleared and no ALTER is needed.
    if (options.empty()) co_return runtime::ok();
    auto sending = pg_common::send_role_statement(pool, "ALTER", std::move(request.name), std::move(options),
                                                  pg_common::PasswordForm::AsTyped);
    co_return co_await std::move(sending);
}

}  // namespace morvex::db::cockroachdb

// The SQLite driver's answers to the operations SQLite has no counterpart for: one database and
// one schema "main", no functions, no server views or statistics, no sessions to cancel, no roles.
// Invariant: none of these touches the database, so they answer even after the pool is closed.
#pragma once

#include <vector>

#include "records/catalog_results.hpp"
#include "records/server_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::sqlite {

// list_databases and list_schemas alike (a schema has the record of a database).
inline std::vector<records::DatabaseInfo> main_only() { return {records::DatabaseInfo{"main"}}; }
inline std::vector<records::FunctionInfo> no_functions() { return {}; }

inline std::vector<records::SessionInfo> no_server_activity() { return {}; }
inline std::vector<records::LockInfo> no_locks() { return {}; }
inline std::vector<records::ServerSetting> no_server_config() { return {}; }
inline std::vector<records::RoleInfo> no_roles() { return {}; }

// One connection, no counters.
inline records::DatabaseStats fixed_database_stats() {
    records::DatabaseStats stats;
    stats.total_connections = 1;
    return stats;
}

inline records::QueryStats unsupported_query_stats() {
    records::QueryStats stats;
    stats.available = false;
    stats.kind = records::QueryStatsKind::EngineUnsupported;
    stats.message = "Query statistics are not supported for SQLite.";
    return stats;
}

// There is no session to cancel: any pid succeeds.
inline Result<void> cancel_query() { return runtime::ok(); }

// create_role, drop_role and alter_role, whatever they are given.
inline Result<void> roles_unsupported() { return make_error("Roles are not supported in SQLite"); }

}  // namespace morvex::db::sqlite

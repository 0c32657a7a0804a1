// PostgreSQL's statement statistics from pg_stat_statements: whether the extension exists in the
// connection's own database, then the server's version picks the column names (renamed in 13).
// Invariant: a missing extension is an answer, not a failure, and nothing more is sent after it;
// an unreadable version picks the older statement; no entry value fails the call.
#pragma once

#include <optional>
#include <string>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::pg_common {

inline constexpr const char *stats_extension_query = "SELECT 1 FROM pg_extension WHERE extname = 'pg_stat_statements'";
inline constexpr const char *server_version_query = "SHOW server_version_num";

inline constexpr const char *pg_stat_statements_missing_message =
    "The pg_stat_statements extension is not installed. To enable it:\n\n1. Add to postgresql.conf:\n   "
    "shared_preload_libraries = 'pg_stat_statements'\n\n2. Restart PostgreSQL\n\n3. Run in your database:\n   "
    "CREATE EXTENSION pg_stat_statements;";

// Servers before 13 name the times total_time ... and have no planning times (reported as 0).
inline constexpr const char *query_stats_query_before_13 =
    "SELECT s.query, s.queryid, s.calls, COALESCE(r.rolname, '') as username, s.total_time as total_exec_time_ms, "
    "s.mean_time as mean_exec_time_ms, s.min_time as min_exec_time_ms, s.max_time as max_exec_time_ms, s.rows, "
    "s.shared_blks_hit, s.shared_blks_read, CASE WHEN (s.shared_blks_hit + s.shared_blks_read) > 0 THEN "
    "s.shared_blks_hit::float / (s.shared_blks_hit + s.shared_blks_read) * 100 ELSE 0 END as cache_hit_ratio, "
    "0::float as total_plan_time_ms, 0::float as mean_plan_time_ms FROM pg_stat_statements s LEFT JOIN pg_roles r "
    "ON s.userid = r.oid ORDER BY s.total_time DESC";
inline constexpr const char *query_stats_query =
    "SELECT s.query, s.queryid, s.calls, COALESCE(r.rolname, '') as username, s.total_exec_time as "
    "total_exec_time_ms, s.mean_exec_time as mean_exec_time_ms, s.min_exec_time as min_exec_time_ms, "
    "s.max_exec_time as max_exec_time_ms, s.rows, s.shared_blks_hit, s.shared_blks_read, CASE WHEN "
    "(s.shared_blks_hit + s.shared_blks_read) > 0 THEN s.shared_blks_hit::float / (s.shared_blks_hit + "
    "s.shared_blks_read) * 100 ELSE 0 END as cache_hit_ratio, s.total_plan_time as total_plan_time_ms, "
    "s.mean_plan_time as mean_plan_time_ms FROM pg_stat_statements s LEFT JOIN pg_roles r ON s.userid = r.oid "
    "ORDER BY s.total_exec_time DESC";

// Each statement on its own connection of `pool`; the client's error when any of them fails.
Task<records::QueryStats> get_query_stats(const Pool &pool);

// The statistics statement for a server whose server_version_num reads `version` (none when the
// column could not be read as text): the newer one from 130000 on.
const char *query_stats_statement_for(const std::optional<std::string> &version);

records::QueryStatsEntry query_stats_entry_from_pg_row(const Rows &rows, int row);

}  // namespace morvex::db::pg_common

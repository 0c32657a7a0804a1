// TiDB's query statistics view: the 200 statements with the most total latency from its statement
// summary, when tidb_enable_stmt_summary is on; otherwise the way to switch it on.
// Invariant: only a probe that reads "off" is the disabled answer; a probe or summary statement
// that fails fails the call, and the variable is never changed here.
#pragma once

#include <string_view>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::tidb {

inline constexpr const char *stmt_summary_probe_query = "SELECT CAST(@@tidb_enable_stmt_summary AS CHAR)";

// The latencies count nanoseconds; the decimal divisor gives milliseconds as exact decimals.
inline constexpr const char *stmt_summary_query =
    "SELECT COALESCE(DIGEST_TEXT, '')                            AS query, COALESCE(SCHEMA_NAME, '')            "
    "                AS user, CAST(EXEC_COUNT AS SIGNED)                           AS calls, (SUM_LATENCY / "
    "1000000.0)                            AS total_exec_time_ms, (AVG_LATENCY / 1000000.0)                     "
    "       AS mean_exec_time_ms, (MIN_LATENCY / 1000000.0)                            AS min_exec_time_ms, "
    "(MAX_LATENCY / 1000000.0)                            AS max_exec_time_ms, CAST(EXEC_COUNT * AVG_RESULT_ROWS AS "
    "SIGNED)         AS rows_returned FROM INFORMATION_SCHEMA.STATEMENTS_SUMMARY WHERE DIGEST_TEXT IS NOT NULL ORDER "
    "BY SUM_LATENCY DESC LIMIT 200";

inline constexpr const char *stmt_summary_disabled_message =
    "Statement summary is disabled. To enable query statistics:\n\nSET GLOBAL tidb_enable_stmt_summary = ON;\n\nThen "
    "re-run the queries you want to inspect \u2014 TiDB only records statements after the variable flips on.";

// Whether the variable's text (trimmed of white space) is "1" or "on" in any letter case.
bool stmt_summary_enabled(std::string_view value);

records::QueryStatsEntry tidb_query_stats_entry_from_row(const mysql_common::Rows &rows, std::size_t row);

Task<records::QueryStats> get_query_stats(const mysql_common::Pool &pool);

}  // namespace morvex::db::tidb

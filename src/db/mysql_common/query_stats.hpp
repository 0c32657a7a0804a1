// The MySQL and MariaDB query statistics view: the 200 statement digests with the most total time
// from the Performance Schema, or, when its digest table cannot be read or the Performance Schema
// is off, the steps that make it readable.
// Invariant: an unreadable digest table is an answer, not a failure, and nothing more is sent
// after it; a value that cannot be read gives its fallback and never fails a row.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

inline constexpr const char *digest_table_probe_query =
    "SELECT 1 FROM performance_schema.events_statements_summary_by_digest LIMIT 1";
// With the Performance Schema off the digest table still exists, empty: the probe alone would call
// that "available" with no entries.
inline constexpr const char *performance_schema_switch_query = "SELECT @@performance_schema";

// The timers count picoseconds; the decimal divisor gives milliseconds as exact decimals.
inline constexpr const char *digest_summary_query =
    "SELECT COALESCE(DIGEST_TEXT, '') AS query, COALESCE(SCHEMA_NAME, '') AS user, CAST(COUNT_STAR AS SIGNED) AS "
    "calls, (SUM_TIMER_WAIT / 1000000000.0) AS total_exec_time_ms, (AVG_TIMER_WAIT / 1000000000.0) AS "
    "mean_exec_time_ms, (MIN_TIMER_WAIT / 1000000000.0) AS min_exec_time_ms, (MAX_TIMER_WAIT / 1000000000.0) AS "
    "max_exec_time_ms, CAST(SUM_ROWS_SENT AS SIGNED) AS rows_sent FROM "
    "performance_schema.events_statements_summary_by_digest WHERE DIGEST_TEXT IS NOT NULL ORDER BY SUM_TIMER_WAIT "
    "DESC LIMIT 200";

// The value of an integer, decimal or floating-point column as the nearest double; none for NULL,
// a missing column or any other type.
std::optional<double> optional_number(const Rows &rows, std::size_t row, std::string_view column);

// One entry of a digest row, columns by name: query and user as texts, calls and `rows_column` as
// signed integers, the four times as numbers. The MySQL and MariaDB rows count rows in "rows_sent";
// TiDB's statement summary in "rows_returned".
records::QueryStatsEntry digest_entry_from_row(const Rows &rows, std::size_t row, std::string_view rows_column);
records::QueryStatsEntry query_stats_entry_from_row(const Rows &rows, std::size_t row);

// The available answer: every row as an entry by digest_entry_from_row, in the server's order.
records::QueryStats available_query_stats(const Rows &rows, std::string_view rows_column);

// The entries (available) once the probe passed; otherwise "Performance Schema digest table is not
// readable: {the probe's error, or "performance_schema is OFF"}." and the steps to enable it. The
// digest statement's failure is the call's failure.
Task<records::QueryStats> get_query_stats(const Pool &pool);

}  // namespace morvex::db::mysql_common

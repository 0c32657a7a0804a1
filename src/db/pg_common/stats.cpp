// The database snapshot; see stats.hpp.
#include "db/pg_common/stats.hpp"

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace morvex::db::pg_common {
namespace {

// An aggregate without GROUP BY gives exactly one row even when nothing matches, which is what
// lets read_session_counts go through fetch_one. A session in another state, or with a NULL state,
// counts in total alone, so the three other numbers may add up to less than total.
constexpr const char *session_counts_query =
    "SELECT count(*) FILTER (WHERE state = 'active') AS active, count(*) FILTER (WHERE state = 'idle') AS idle, "
    "count(*) FILTER (WHERE state = 'idle in transaction') AS idle_tx, count(*) AS total FROM pg_stat_activity";

// COALESCE turns a NULL counter into 0, so a row that is there has a number in every column. The
// WHERE clause may still match no row, so this query goes through query_on and not fetch_one.
constexpr const char *database_counters_query =
    "SELECT COALESCE(xact_commit, 0) AS xact_commit, COALESCE(xact_rollback, 0) AS xact_rollback, "
    "COALESCE(tup_inserted, 0) AS tup_inserted, COALESCE(tup_updated, 0) AS tup_updated, COALESCE(tup_deleted, 0) "
    "AS tup_deleted, COALESCE(tup_fetched, 0) AS tup_fetched, COALESCE(blks_read, 0) AS blks_read, "
    "COALESCE(blks_hit, 0) AS blks_hit FROM pg_stat_database WHERE datname = current_database()";

// EXTRACT gives seconds with a fraction, so 12.5 seconds after the epoch reads as 12500
// milliseconds. The cast fixes the column's type to the double that read_server_clock asks for.
constexpr const char *server_clock_query = "SELECT CAST(EXTRACT(EPOCH FROM now()) * 1000 AS FLOAT8) AS ts";

// Ties a result column to the field it fills, so that one loop serves both count queries. The
// column must match an alias of the query exactly.
struct CountColumn {
    const char *column;
    std::int64_t records::DatabaseStats::*field;
};

// Reads row 0 without looking whether it exists, so the caller makes sure of that first. The first
// column that can't be read ends the loop and leaves the earlier fields written; database_snapshot
// then drops the whole record.
Result<void> read_counts(const Rows &rows, std::initializer_list<CountColumn> columns, records::DatabaseStats &stats) {
    for (const auto &[column, field] : columns) {
        auto count = rows.get<std::int64_t>(0, column);
        if (!count) return std::move(count).error();
        stats.*field = *count;
    }
    return runtime::ok();
}

Task<void> read_session_counts(const Pool &pool, records::DatabaseStats &stats) {
    auto counting = fetch_one(pool, session_counts_query);
    auto rows = co_await std::move(counting);
    if (!rows) co_return std::move(rows).error();
    co_return read_counts(*rows,
                          {{"active", &records::DatabaseStats::active_connections},
                           {"idle", &records::DatabaseStats::idle_connections},
                           {"idle_tx", &records::DatabaseStats::idle_in_transaction},
                           {"total", &records::DatabaseStats::total_connections}},
                          stats);
}

// A database that pg_stat_database has no row for leaves the counters at 0.
Task<void> read_database_counters(const Pool &pool, records::DatabaseStats &stats) {
    auto counting = query_on(pool, database_counters_query);
    auto rows = co_await std::move(counting);
    if (!rows) co_return std::move(rows).error();
    // This has to come before read_counts, which would ask for row 0 of an empty result.
    if (rows->empty()) co_return runtime::ok();
    co_return read_counts(*rows,
                          {{"xact_commit", &records::DatabaseStats::xact_commit},
                           {"xact_rollback", &records::DatabaseStats::xact_rollback},
                           {"tup_inserted", &records::DatabaseStats::tup_inserted},
                           {"tup_updated", &records::DatabaseStats::tup_updated},
                           {"tup_deleted", &records::DatabaseStats::tup_deleted},
                           {"tup_fetched", &records::DatabaseStats::tup_fetched},
                           {"blks_read", &records::DatabaseStats::blks_read},
                           {"blks_hit", &records::DatabaseStats::blks_hit}},
                          stats);
}

Task<void> read_server_clock(const Pool &pool, records::DatabaseStats &stats) {
    auto reading = fetch_one(pool, server_clock_query);
    auto rows = co_await std::move(reading);
    if (!rows) co_return std::move(rows).error();
    auto timestamp = rows->get<double>(0, "ts");
    if (!timestamp) co_return std::move(timestamp).error();
    stats.timestamp_ms = *timestamp;
    co_return runtime::ok();
}

}  // namespace

// The steps run one after another, each awaited before the next begins, and they write into the
// one record held here by reference. The numbers therefore come from slightly different moments,
// with the clock read last.
Task<records::DatabaseStats> database_snapshot(const Pool &pool, DatabaseCounters counters) {
    records::DatabaseStats stats;
    auto counting = read_session_counts(pool, stats);
    auto sessions = co_await std::move(counting);
    if (!sessions) co_return std::move(sessions).error();
    if (counters == DatabaseCounters::Read) {
        auto reading = read_database_counters(pool, stats);
        auto read = co_await std::move(reading);
        if (!read) co_return std::move(read).error();
    }
    auto timing = read_server_clock(pool, stats);
    auto clock = co_await std::move(timing);
    if (!clock) co_return std::move(clock).error();
    co_return stats;
}

Task<Rows> fetch_one(const Pool &pool, std::string sql, Parameters params) {
    auto querying = query_on(pool, std::move(sql), std::move(params));
    auto rows = co_await std::move(querying);
    // Only a successful but empty result is replaced by this error; a failed query falls through
    // to the last line and keeps its own error.
    if (rows && rows->empty())
        co_return make_error("no rows returned by a query that expected to return at least one row");
    co_return rows;
}

}  // namespace morvex::db::pg_common

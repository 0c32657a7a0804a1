/*
 * Builds one monitoring sample in two awaited steps. The driver's session list is tallied by
 * state, then a single status statement on the pool returns name and value rows, from which each
 * counter is picked by name and parsed. A failed listing skips the tally, while a failed status
 * statement ends the call with its error.
 */
#include "db/mysql_common/database_stats.hpp"

#include <charconv>
#include <chrono>
#include <utility>

namespace morvex::db::mysql_common {
namespace {

// The whole text must be the number: "+42" gives 42, while "12.5", an empty text or a value beyond
// 64 bits gives 0.
std::int64_t signed_decimal_or_zero(std::string_view text) {
    // from_chars takes a leading '-' but not a '+'.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        // Without this check "+-5" would lose its plus and parse as -5.
        if (text.starts_with('-')) return 0;
    }
    std::int64_t value = 0;
    const auto *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || stop != end) return 0;
    return value;
}

double milliseconds_since_epoch() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return 0;
    return std::chrono::duration<double, std::milli>(since).count();
}

}  // namespace

// The first match decides: if its value is absent the result is 0, and later rows are not
// searched.
std::int64_t global_status_value(const Rows &rows, std::string_view name) {
    for (std::size_t row = 0; row < rows.size(); ++row) {
        const auto variable = rows.text(row, 0);
        if (!variable || *variable != name) continue;
        const auto value = rows.text(row, 1);
        return value ? signed_decimal_or_zero(*value) : 0;
    }
    return 0;
}

// States "Sleep", "Daemon" and "Query" give total 3, idle 1 and active 1, so the total can exceed
// the other two together. It is assigned, while they are added to what `stats` already holds.
void count_sessions(const std::vector<records::SessionInfo> &sessions, records::DatabaseStats &stats) {
    stats.total_connections = static_cast<std::int64_t>(sessions.size());
    for (const auto &session : sessions) {
        if (session.state == "Sleep") ++stats.idle_connections;
        else if (session.state != "Daemon") ++stats.active_connections;
    }
}

Task<records::DatabaseStats> get_database_stats(DatabaseDriver &driver, const Pool &pool, StatusCounters counters) {
    records::DatabaseStats stats;
    auto listing = driver.get_server_activity();
    auto sessions = co_await std::move(listing);
    if (sessions) count_sessions(*sessions, stats);

    // This choice also guards the InnoDB reads below, which need rows only the longer statement
    // asks for.
    const bool innodb = counters == StatusCounters::commits_and_innodb;
    auto reading = query_on(pool, innodb ? global_status_query : tidb_global_status_query);
    auto status = co_await std::move(reading);
    if (!status) co_return std::move(status).error();
    stats.timestamp_ms = milliseconds_since_epoch();

    stats.xact_commit = global_status_value(*status, "Com_commit");
    stats.xact_rollback = global_status_value(*status, "Com_rollback");
    if (innodb) {
        stats.tup_inserted = global_status_value(*status, "Innodb_rows_inserted");
        stats.tup_updated = global_status_value(*status, "Innodb_rows_updated");
        stats.tup_deleted = global_status_value(*status, "Innodb_rows_deleted");
        stats.tup_fetched = global_status_value(*status, "Innodb_rows_read");
        stats.blks_read = global_status_value(*status, "Innodb_buffer_pool_reads");
        stats.blks_hit = global_status_value(*status, "Innodb_buffer_pool_read_requests");
    }
    co_return stats;
}

}  // namespace morvex::db::mysql_common

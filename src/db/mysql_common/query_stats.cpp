/*
 * Answers a statistics request with up to three statements in a fixed order: a probe of the digest
 * table, the Performance Schema switch when the probe finds no row, and the digest summary. A
 * failure of the first two becomes an answer carrying the reason and the steps to enable the
 * statistics, while a failed summary is returned as an error. Summary rows are read by column
 * name, and a value that cannot be read falls back to an empty text or 0.
 */
#include "db/mysql_common/query_stats.hpp"

#include <charconv>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::mysql_common {
namespace {

// Has to match the alias in digest_summary_query, since the cell is looked up by this name.
constexpr std::string_view rows_sent_column = "rows_sent";
// Placed in the message right before its full stop, so it carries none itself.
constexpr std::string_view performance_schema_off = "performance_schema is OFF";

// Whether the answer of performance_schema_switch_query says off (0 on MariaDB and MySQL).
bool switched_off(const Rows &rows) {
    const auto *value = rows.raw(0, 0);
    // Without a value the switch does not count as off, and get_query_stats goes on to the
    // summary.
    if (value == nullptr) return false;
    return **value == "0" || **value == "OFF" || **value == "off";
}

std::string perf_schema_disabled_message(std::string_view reason) {
    return fmt::format(
        "Performance Schema digest table is not readable: {}.\n\nTo enable query statistics:\n\n1. In your my.cnf / "
        "my.ini under [mysqld]:\n   performance_schema = ON\n\n2. Restart the server.\n\n3. Grant the connecting "
        "user read access:\n   GRANT SELECT ON performance_schema.* TO '<user>'@'<host>';",
        reason);
}

records::QueryStats perf_schema_disabled(std::string_view reason) {
    return records::QueryStats{
        false, records::QueryStatsKind::MysqlPerfSchemaDisabled, perf_schema_disabled_message(reason), {}};
}

}  // namespace

std::optional<double> optional_number(const Rows &rows, std::size_t row, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index) return std::nullopt;
    const auto *value = rows.raw(row, *index);
    if (value == nullptr) return std::nullopt;
    // The column's type decides before the text is parsed: a text column holding "12" gives none,
    // not 12.
    switch (cell_rule(rows.columns[*index].definition)) {
    case CellRule::signed_integer:
    case CellRule::unsigned_integer:
    case CellRule::floating:
    case CellRule::decimal: break;
    default: return std::nullopt;
    }
    const auto &text = **value;
    double number = 0;
    const auto *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // The whole cell has to be a number: "12.5" gives 12.5, "12.5x" stops before the x and gives
    // none, and so do an empty text and a number outside the range of double.
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

records::QueryStatsEntry digest_entry_from_row(const Rows &rows, std::size_t row, std::string_view rows_column) {
    // The fallback makes an unreadable time look the same as a measured 0.
    const auto number_or_zero = [&](std::string_view column) { return optional_number(rows, row, column).value_or(0); };
    records::QueryStatsEntry entry;
    entry.query = optional_text(rows, row, "query").value_or("");
    entry.user = optional_text(rows, row, "user").value_or("");
    entry.calls = optional_integer(rows, row, "calls").value_or(0);
    entry.total_exec_time_ms = number_or_zero("total_exec_time_ms");
    entry.mean_exec_time_ms = number_or_zero("mean_exec_time_ms");
    entry.min_exec_time_ms = number_or_zero("min_exec_time_ms");
    entry.max_exec_time_ms = number_or_zero("max_exec_time_ms");
    entry.rows = optional_integer(rows, row, rows_column).value_or(0);
    return entry;
}

records::QueryStatsEntry query_stats_entry_from_row(const Rows &rows, std::size_t row) {
    return digest_entry_from_row(rows, row, rows_sent_column);
}

records::QueryStats available_query_stats(const Rows &rows, std::string_view rows_column) {
    records::QueryStats stats{true, records::QueryStatsKind::Available, std::nullopt, {}};
    stats.entries.reserve(rows.size());
    for (std::size_t row = 0; row < rows.size(); ++row)
        stats.entries.push_back(digest_entry_from_row(rows, row, rows_column));
    return stats;
}

Task<records::QueryStats> get_query_stats(const Pool &pool) {
    // Each query_on call takes its own lease, so the statements may run on different sessions and
    // cannot rely on session state left by the one before.
    auto probing = query_on(pool, digest_table_probe_query);
    auto probe = co_await std::move(probing);
    if (!probe) co_return perf_schema_disabled(probe.error().message);
    // A row in the table already settles the question, so the switch is asked only when there is
    // none. With the switch at 1 an empty table goes on to the summary and ends as available, even
    // with no entries.
    if (probe->empty()) {
        auto asking = query_on(pool, performance_schema_switch_query);
        auto switch_value = co_await std::move(asking);
        if (!switch_value) co_return perf_schema_disabled(switch_value.error().message);
        if (switched_off(*switch_value)) co_return perf_schema_disabled(performance_schema_off);
    }

    auto reading = query_on(pool, digest_summary_query);
    auto digests = co_await std::move(reading);
    if (!digests) co_return std::move(digests).error();
    co_return available_query_stats(*digests, rows_sent_column);
}

}  // namespace morvex::db::mysql_common

// Records from rows of JSON cells; see values_records.hpp. Invariant: a reader looks at a cell's
// JSON kind only, never at the column's SQL type, so a bigint delivered as text (beyond 2^53) and
// a decimal delivered as text read like the numbers they are.
#include "db/mssql/values_records.hpp"

#include <cmath>
#include <limits>

#include "util/ascii.hpp"
#include "util/sql/numeric.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db::mssql {
namespace {

using Limits = std::numeric_limits<std::int64_t>;

// NaN is tested first because it compares false with both bounds and would reach the cast, which
// is undefined for it. A result is always present; the optional only matches what json_as_i64
// returns.
std::optional<std::int64_t> float_as_i64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exact as a double; every double below it and above -2^63 converts without overflow.
    constexpr double bound = 9'223'372'036'854'775'808.0;
    // The bound itself is one more than the largest int64, so it must saturate too. On the
    // negative side -2^63 is exactly the smallest int64, so returning the minimum there loses
    // nothing.
    if (value >= bound) return Limits::max();
    if (value <= -bound) return Limits::min();
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> text_as_i64(std::string_view text) {
    // One sign at most: "+-1" is no number.
    const bool plus = text.starts_with('+');
    if (plus) text.remove_prefix(1);
    // Without this, "+-1" would go on as "-1" once its plus is stripped.
    if (plus && text.starts_with('-')) return std::nullopt;
    return util::sql::read_whole<std::int64_t>(text);
}

// Null for a column the result lacks and for a row too short to reach it, so callers need one
// check. A JSON null cell still gives a pointer, which points into the row and lives no longer
// than its cells.
const Json *cell_at(std::span<const Json> row, std::optional<std::size_t> position) {
    if (!position || *position >= row.size()) return nullptr;
    return &row[*position];
}

// An absent cell and an unreadable one both give none, which leaves the default to the caller.
std::optional<std::int64_t> integer_at(std::span<const Json> row, std::optional<std::size_t> position) {
    const auto *cell = cell_at(row, position);
    return cell ? json_as_i64(*cell) : std::nullopt;
}

// Unlike integer_at, this cannot tell a missing value from a real 0. A decimal delivered as the
// text "1.50" reads as 1.5.
double number_at(std::span<const Json> row, std::optional<std::size_t> position) {
    const auto *cell = cell_at(row, position);
    if (!cell) return 0;
    if (cell->is_number()) return cell->get<double>();
    if (cell->is_string()) return util::sql::read_whole<double>(cell->get_ref<const std::string &>()).value_or(0);
    return 0;
}

}  // namespace

std::optional<std::int64_t> json_as_i64(const Json &value) {
    // Must come before the is_number_integer test, which nlohmann also answers with true for
    // unsigned numbers: 2^63 would then come out negative instead of saturating.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        return number > static_cast<std::uint64_t>(Limits::max()) ? Limits::max() : static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) return float_as_i64(value.get<double>());
    if (value.is_string()) return text_as_i64(value.get_ref<const std::string &>());
    return std::nullopt;
}

std::optional<std::size_t> column_index_ignore_case(std::span<const std::string> columns, std::string_view name) {
    for (std::size_t at = 0; at < columns.size(); ++at) {
        if (util::ascii_iequals(columns[at], name)) return at;
    }
    return std::nullopt;
}

records::QueryStatsEntry query_stats_entry_from_row(std::span<const Json> row, const QueryStatsColumns &columns) {
    records::QueryStatsEntry entry;
    if (const auto *query = cell_at(row, columns.query); query && query->is_string())
        entry.query = query->get<std::string>();
    // Kept optional, so an unknown id stays distinct from an id of 0; the counts below fall back
    // to 0.
    entry.queryid = integer_at(row, columns.queryid);
    entry.calls = integer_at(row, columns.calls).value_or(0);
    entry.total_exec_time_ms = number_at(row, columns.total_exec_time_ms);
    entry.mean_exec_time_ms = number_at(row, columns.mean_exec_time_ms);
    entry.min_exec_time_ms = number_at(row, columns.min_exec_time_ms);
    entry.max_exec_time_ms = number_at(row, columns.max_exec_time_ms);
    entry.rows = integer_at(row, columns.rows_count).value_or(0);
    entry.shared_blks_hit = integer_at(row, columns.shared_blks_hit).value_or(0);
    entry.shared_blks_read = integer_at(row, columns.shared_blks_read).value_or(0);
    entry.cache_hit_ratio = number_at(row, columns.cache_hit_ratio);
    return entry;
}

std::vector<records::IndexInfo> collect_mssql_index_infos(const std::map<std::string, MssqlIndexEntry> &indexes) {
    std::vector<records::IndexInfo> infos;
    infos.reserve(indexes.size());
    // The map's keys are unique and sorted, which gives one record per index, in name order.
    for (const auto &[name, entry] : indexes) {
        auto &info = infos.emplace_back();
        info.name = name;
        for (const auto &column : entry.columns) {
            // An index whose column names are all empty still gets its record, with no columns.
            if (!column.empty()) info.columns.push_back(column);
        }
        info.is_unique = entry.is_unique;
        info.index_type = entry.index_type;
    }
    return infos;
}

}  // namespace morvex::db::mssql

/*
 * Reads the server's statement statistics in up to three steps: is the extension there, which
 * version is the server, then the listing itself. Each step goes through the pool on its own, and
 * the first error ends the call. The version text decides which of two statements is sent; both
 * give their columns the same names, so one row reader serves old and new servers.
 */
#include "db/pg_common/query_stats.hpp"

#include <cstdint>
#include <utility>

#include "db/pg_common/catalog_row.hpp"
#include "db/pg_common/decimal_integer.hpp"
#include "db/pg_common/monitor_fields.hpp"

namespace morvex::db::pg_common {
namespace {

// server_version_num is the major version times 10000 plus the minor one: 12.9 reads 120009 and
// stays below this bound, 13.0 reads 130000 and meets it.
constexpr std::int32_t first_renamed_version = 130000;

records::QueryStats extension_missing() {
    return records::QueryStats{
        false, records::QueryStatsKind::PgStatStatementsMissing, pg_stat_statements_missing_message, {}};
}

// Two levels of failure: the Result holds an error when the query fails or gives no row, while the
// optional inside is empty when only the value could not be read, which the caller does not treat
// as an error.
boost::asio::awaitable<Result<std::optional<std::string>>> read_server_version(const Pool &pool) {
    auto asking = query_on(pool, server_version_query);
    auto rows = co_await std::move(asking);
    if (!rows) co_return std::move(rows).error();
    if (rows->empty()) co_return make_error("no rows returned by a query that expected to return at least one row");
    co_return optional_field<std::string>(*rows, 0, "server_version_num");
}

}  // namespace

const char *query_stats_statement_for(const std::optional<std::string> &version) {
    if (!version) return query_stats_query_before_13;
    const auto number = parse_decimal_int32(*version);
    return number && *number >= first_renamed_version ? query_stats_query : query_stats_query_before_13;
}

// A count or time that cannot be read becomes 0, whereas queryid and the two planning times stay
// empty. On servers before 13 the planning times are still present, as the 0 the older statement
// selects.
records::QueryStatsEntry query_stats_entry_from_pg_row(const Rows &rows, int row) {
    const auto int8_or_zero = [&](std::string_view column) {
        return optional_field<std::int64_t>(rows, row, column).value_or(0);
    };
    const auto float8_or_zero = [&](std::string_view column) {
        return optional_field<double>(rows, row, column).value_or(0);
    };
    records::QueryStatsEntry entry;
    entry.query = text_or_empty(rows, row, "query");
    entry.queryid = optional_field<std::int64_t>(rows, row, "queryid");
    entry.user = text_or_empty(rows, row, "username");
    entry.calls = int8_or_zero("calls");
    entry.total_exec_time_ms = float8_or_zero("total_exec_time_ms");
    entry.mean_exec_time_ms = float8_or_zero("mean_exec_time_ms");
    entry.min_exec_time_ms = float8_or_zero("min_exec_time_ms");
    entry.max_exec_time_ms = float8_or_zero("max_exec_time_ms");
    entry.rows = int8_or_zero("rows");
    entry.shared_blks_hit = int8_or_zero("shared_blks_hit");
    entry.shared_blks_read = int8_or_zero("shared_blks_read");
    entry.cache_hit_ratio = float8_or_zero("cache_hit_ratio");
    entry.total_plan_time_ms = optional_field<double>(rows, row, "total_plan_time_ms");
    entry.mean_plan_time_ms = optional_field<double>(rows, row, "mean_plan_time_ms");
    return entry;
}

// The extension check must come first: without the extension the view does not exist and the
// listing would end in an error instead of the Missing answer.
Task<records::QueryStats> get_query_stats(const Pool &pool) {
    auto checking = query_on(pool, stats_extension_query);
    auto extension = co_await std::move(checking);
    if (!extension) co_return std::move(extension).error();
    if (extension->empty()) co_return extension_missing();

    auto asking = read_server_version(pool);
    auto version = co_await std::move(asking);
    if (!version) co_return std::move(version).error();

    auto listing = list_view(pool, query_stats_statement_for(*version), query_stats_entry_from_pg_row);
    auto entries = co_await std::move(listing);
    if (!entries) co_return std::move(entries).error();
    co_return records::QueryStats{true, records::QueryStatsKind::Available, std::nullopt, std::move(entries).value()};
}

}  // namespace morvex::db::pg_common

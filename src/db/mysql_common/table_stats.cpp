#include "db/mysql_common/table_stats.hpp"

#include <limits>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "db/mysql_common/literals.hpp"
#include "db/table_not_found.hpp"

namespace morvex::db::mysql_common {
namespace {

// MariaDB and MySQL type DATA_LENGTH and INDEX_LENGTH as BIGINT UNSIGNED: reading signed columns
// only would show every table as 0 B, so either signedness is taken while the value fits.
std::optional<std::int64_t> first_row_count(const Rows &rows, std::string_view column) {
    const auto index = rows.column_index(column);
    if (!index || rows.empty()) return std::nullopt;
    if (const auto value = rows.integer(0, *index)) return *value;
    const auto value = rows.unsigned_integer(0, *index);
    if (!value || *value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

}  // namespace

std::string table_count_query(const std::string &database, const std::string &table) {
    return fmt::format("SELECT COUNT(*) AS cnt FROM {}.{}", quote_mysql_ident(database), quote_mysql_ident(table));
}

std::string format_bytes(std::optional<std::int64_t> count) {
    const std::int64_t n = count && *count > 0 ? *count : 0;
    constexpr std::int64_t kib = 1024;
    constexpr std::int64_t mib = kib * kib;
    constexpr std::int64_t gib = mib * kib;
    constexpr std::int64_t tib = gib * kib;
    const auto quotient = [n](std::int64_t unit) { return static_cast<double>(n) / static_cast<double>(unit); };
    if (n < kib) return fmt::format("{} B", n);
    if (n < mib) return fmt::format("{:.0f} kB", quotient(kib));
    if (n < gib) return fmt::format("{:.1f} MB", quotient(mib));
    if (n < tib) return fmt::format("{:.1f} GB", quotient(gib));
    return fmt::format("{:.1f} TB", quotient(tib));
}

Task<records::TableStats> get_table_stats(const Pool &pool, const std::string &database, const std::string &table) {
    auto looking_up = query_on(pool, table_lengths_query, {database, table});
    auto catalog = co_await std::move(looking_up);
    if (!catalog) co_return std::move(catalog).error();
    if (catalog->empty()) co_return table_not_found_error(database, table);

    auto counting = query_on(pool, table_count_query(database, table));
    auto counted = co_await std::move(counting);
    if (!counted) co_return std::move(counted).error();

    const auto data_length = first_row_count(*catalog, "DATA_LENGTH");
    const auto index_length = first_row_count(*catalog, "INDEX_LENGTH");
    const auto name = catalog->column_index("TABLE_NAME");
    const auto count = first_row_count(*counted, "cnt").value_or(0);

    records::TableStats stats;
    stats.table_name = name ? catalog->text(0, *name).value_or(table) : table;
    stats.row_count = count;
    std::int64_t total = 0;
    if (__builtin_add_overflow(data_length.value_or(0), index_length.value_or(0), &total))
        total = data_length.value_or(0) > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    stats.total_size = format_bytes(total);
    stats.index_size = format_bytes(index_length);
    stats.data_size = format_bytes(data_length);
    stats.live_tuples = count;
    co_return stats;
}

}  // namespace morvex::db::mysql_common

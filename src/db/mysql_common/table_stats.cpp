/*
 * Gathers a table's sizes and row count in two steps and turns the byte counts into short texts.
 * get_table_stats asks the catalog first and stops there when it fails or has no row, so the row
 * count runs only for a listed table. The count reuses the paging code, from which only the total
 * is taken here. Both lengths stay optional until format_bytes, which shows a missing one as 0 B.
 */
#include "db/mysql_common/table_stats.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "db/mysql_common/paging.hpp"
#include "db/mysql_common/row_fields.hpp"
#include "db/table_not_found.hpp"

namespace morvex::db::mysql_common {

std::string format_bytes(std::optional<std::int64_t> count) {
    const std::int64_t n = count && *count > 0 ? *count : 0;
    constexpr std::int64_t kib = 1024;
    constexpr std::int64_t mib = kib * kib;
    constexpr std::int64_t gib = mib * kib;
    constexpr std::int64_t tib = gib * kib;
    const auto quotient = [n](std::int64_t unit) { return static_cast<double>(n) / static_cast<double>(unit); };
    if (n < kib) return fmt::format("{} B", n);
    // The unit is settled before rounding, so a value just under a limit keeps the smaller unit:
    // 1,048,575 bytes print as "1024 kB", and 1,536 bytes as "2 kB".
    if (n < mib) return fmt::format("{:.0f} kB", quotient(kib));
    if (n < gib) return fmt::format("{:.1f} MB", quotient(mib));
    if (n < tib) return fmt::format("{:.1f} GB", quotient(gib));
    return fmt::format("{:.1f} TB", quotient(tib));
}

Task<records::TableStats> get_table_stats(const Pool &pool, const std::string &database, const std::string &table,
                                          bool read_only_transaction) {
    auto looking_up = query_on(pool, table_lengths_query, {database, table});
    auto catalog = co_await std::move(looking_up);
    if (!catalog) co_return std::move(catalog).error();
    if (catalog->empty()) co_return table_not_found_error(database, table);

    // Counted as a page's count is, so a view's functions write nothing and leave the session as it was.
    auto counting = fetch_rows_page(pool, database, table, {}, 0, 0, {}, std::nullopt, true, read_only_transaction);
    auto counted = co_await std::move(counting);
    if (!counted) co_return std::move(counted).error();

    // MariaDB and MySQL type both lengths BIGINT UNSIGNED: read as signed only, every table would
    // show 0 B.
    const auto data_length = optional_count(*catalog, 0, "DATA_LENGTH");
    const auto index_length = optional_count(*catalog, 0, "INDEX_LENGTH");
    const std::int64_t count = std::max<std::int64_t>(counted->total_rows, 0);

    records::TableStats stats;
    // The catalog's spelling of the name is preferred; the requested one fills in when that cell
    // cannot be read.
    stats.table_name = optional_text(*catalog, 0, "TABLE_NAME").value_or(table);
    stats.row_count = count;
    std::int64_t total = 0;
    // An overflowing addition leaves a wrapped sum in `total`, so it is replaced. Overflow needs
    // two operands of the same sign, so the sign of the data length alone tells the direction: two
    // huge positive lengths saturate at the maximum, two negative ones become 0.
    if (__builtin_add_overflow(data_length.value_or(0), index_length.value_or(0), &total))
        total = data_length.value_or(0) > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    stats.total_size = format_bytes(total);
    stats.index_size = format_bytes(index_length);
    stats.data_size = format_bytes(data_length);
    stats.live_tuples = count;
    co_return stats;
}

}  // namespace morvex::db::mysql_common

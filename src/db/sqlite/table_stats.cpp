/*
 * Reads a table's row count and the main database's size, and formats the size for display. Both
 * numbers come through one helper that reduces a query to a single integer, and a failure in
 * either query ends the whole reading with that error.
 */
#include "db/sqlite/table_stats.hpp"

#include <optional>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <sqlite3.h>

#include "db/sqlite/single_statement.hpp"
#include "db/sqlite/values.hpp"

namespace morvex::db::sqlite {
namespace {

// Pages times bytes per page: 25 pages of 4096 bytes give 102400, shown as "100.0 KB". Only the
// main database is measured, not attached or temporary ones.
constexpr std::string_view database_size_sql =
    "SELECT (SELECT page_count FROM pragma_page_count('main')) * (SELECT page_size FROM pragma_page_size('main')) "
    "AS total_bytes";

// Keeps the first row's first column and steps past any further rows; a result without rows gives
// 0.
Result<std::int64_t> single_integer(sqlite3 *db, std::string_view sql) {
    std::optional<std::int64_t> value;
    auto read = for_each_row(db, sql, {}, [&](sqlite3_stmt *row) {
        if (!value) value = sqlite3_column_int64(row, 0);
    });
    if (!read) return std::move(read).error();
    return value.value_or(0);
}

}  // namespace

Result<records::TableStats> get_table_stats(sqlite3 *db, const std::string &table) {
    auto rows = single_integer(db, "SELECT COUNT(*) as cnt FROM " + quote_sqlite_ident(table));
    if (!rows) return std::move(rows).error();
    // A size that cannot be read as a number reads as 0.
    auto bytes = single_integer(db, database_size_sql);
    if (!bytes) return std::move(bytes).error();

    records::TableStats stats;
    stats.table_name = table;
    stats.row_count = *rows;
    stats.total_size = size_text(*bytes);
    // The engine keeps no per-table sizes: all three fields describe the whole database file.
    stats.index_size = stats.total_size;
    stats.data_size = stats.total_size;
    stats.live_tuples = *rows;
    return stats;
}

std::string size_text(std::int64_t bytes) {
    constexpr double kib = 1024.0;
    const auto n = static_cast<double>(bytes);
    // The unit is picked from the exact byte count before rounding, so 1048575 shows as "1024.0
    // KB" and 1048576 as "1.0 MB".
    if (bytes < 1024) return fmt::format("{} B", bytes);
    if (bytes < 1048576) return fmt::format("{:.1f} KB", n / kib);
    if (bytes < 1073741824) return fmt::format("{:.1f} MB", n / (kib * kib));
    return fmt::format("{:.1f} GB", n / (kib * kib * kib));
}

}  // namespace morvex::db::sqlite

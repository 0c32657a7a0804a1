// CockroachDB's table statistics; see table_stats.hpp.
#include "db/cockroachdb/table_stats.hpp"

#include <cstdint>
#include <utility>

#include "db/table_not_found.hpp"

namespace morvex::db::cockroachdb {
namespace {

// GREATEST turns a negative estimate into zero, so -1 is reported as 0 rows; the bigint cast
// matches the int64 read below.
constexpr const char *table_query =
    "SELECT c.relname AS table_name, GREATEST(c.reltuples, 0)::bigint AS row_count FROM pg_class c JOIN "
    "pg_namespace n ON n.oid = c.relnamespace AND n.nspname = $1 WHERE c.relname = $2 AND c.relkind = 'r'";

// Shown in place of all three sizes, so an unknown size is not mistaken for zero.
constexpr const char *no_size = "N/A";

}  // namespace

Task<records::TableStats> get_table_stats(const pg_common::Pool &pool, const std::string &schema,
                                          const std::string &table) {
    auto looking_up = pg_common::query_on(pool, table_query, {schema, table});
    auto rows = co_await std::move(looking_up);
    if (!rows) co_return std::move(rows).error();
    // No row also covers a missing schema and a view or other relation of that name, since relkind
    // must be 'r'.
    if (rows->empty()) co_return table_not_found_error(schema, table);
    auto name = rows->get<std::string>(0, "table_name");
    if (!name) co_return std::move(name).error();
    auto row_count = rows->get<std::int64_t>(0, "row_count");
    if (!row_count) co_return std::move(row_count).error();
    // Fields not assigned below keep the record's own defaults.
    records::TableStats stats;
    stats.table_name = std::move(name).value();
    stats.row_count = *row_count;
    stats.total_size = no_size;
    stats.index_size = no_size;
    stats.data_size = no_size;
    co_return stats;
}

}  // namespace morvex::db::cockroachdb

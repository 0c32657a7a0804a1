// PostgreSQL's table statistics; see table_stats.hpp.
#include "db/postgres/table_stats.hpp"

#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "db/pg_common/catalog_row.hpp"
#include "db/pg_common/stats.hpp"
#include "db/table_not_found.hpp"

namespace morvex::db::postgres {
namespace {

using pg_common::Rows;

// pg_class also lists views, indexes and sequences, hence the relkind test: r is an ordinary
// table, p a partitioned one, m a materialized view. Names are unique within a schema there, so at
// most one row comes back. The OID is cast to bigint because relation_from_row reads it as a
// 64-bit integer.
constexpr const char *relation_query = "SELECT c.oid::bigint AS oid, c.relkind::text AS relkind, c.relname AS relname\n"
                                       "             FROM pg_class c\n"
                                       "             JOIN pg_namespace n ON n.oid = c.relnamespace AND n.nspname = $1\n"
                                       "             WHERE c.relname = $2 AND c.relkind IN ('r', 'p', 'm')";

// A partitioned table holds no rows itself: its partitions that are ordinary tables do, at any depth.
constexpr const char *partition_leaves_query = "SELECT pt.relid::oid AS oid\n"
                                               "             FROM pg_partition_tree($1::oid) pt\n"
                                               "             JOIN pg_class c ON c.oid = pt.relid\n"
                                               "             WHERE c.relkind = 'r'";

// An ordinary table or materialized view is its own single leaf. The column name and the one
// parameter match partition_leaves_query, so either text fits the same place.
constexpr const char *own_leaf_query = "SELECT $1::oid AS oid";

// The leaf query goes in place of {}; it holds the statement's only parameter.
constexpr const char *leaf_totals_query =
    "WITH leaves AS ({})\n"
    "             SELECT\n"
    "               COALESCE(SUM(GREATEST(c.reltuples, 0))::bigint, 0)        AS row_count,\n"
    "               pg_size_pretty(COALESCE(SUM(pg_total_relation_size(c.oid)), 0)) AS total_size,\n"
    "               pg_size_pretty(COALESCE(SUM(pg_indexes_size(c.oid)), 0))         AS index_size,\n"
    "               pg_size_pretty(COALESCE(SUM(pg_relation_size(c.oid)), 0))        AS data_size,\n"
    "               MAX(s.last_vacuum)::text                                  AS last_vacuum,\n"
    "               MAX(s.last_analyze)::text                                 AS last_analyze,\n"
    "               COALESCE(SUM(s.n_dead_tup), 0)::bigint                    AS dead_tuples,\n"
    "               COALESCE(SUM(s.n_live_tup), 0)::bigint                    AS live_tuples\n"
    "             FROM leaves l\n"
    "             JOIN pg_class c ON c.oid = l.oid\n"
    "             LEFT JOIN pg_stat_user_tables s ON s.relid = c.oid";

struct Relation {
    // OIDs are unsigned 32-bit numbers; 64 signed bits hold even 4294967295 without turning
    // negative.
    std::int64_t oid = 0;
    std::string relkind;
    std::string relname;
};

// Reads row 0, so the caller must have ruled out an empty result first.
Result<Relation> relation_from_row(const Rows &rows) {
    auto oid = rows.get<std::int64_t>(0, "oid");
    if (!oid) return std::move(oid).error();
    auto texts = pg_common::required_texts<2>(rows, 0, {"relkind", "relname"});
    if (!texts) return std::move(texts).error();
    auto &[relkind, relname] = *texts;
    return Relation{*oid, std::move(relkind), std::move(relname)};
}

// Reads the one row of leaf_totals_query, which aggregates without GROUP BY and so yields a row
// even for no leaves: a partitioned table without partitions gets a row count of 0 and sizes of "0
// bytes".
Result<records::TableStats> stats_from_row(const Rows &rows, std::string table_name) {
    auto row_count = rows.get<std::int64_t>(0, "row_count");
    if (!row_count) return std::move(row_count).error();
    auto sizes = pg_common::required_texts<3>(rows, 0, {"total_size", "index_size", "data_size"});
    if (!sizes) return std::move(sizes).error();
    auto &[total_size, index_size, data_size] = *sizes;
    records::TableStats stats;
    stats.table_name = std::move(table_name);
    // The planner's estimate, not a count. PostgreSQL may store -1 for a table not yet analyzed,
    // which GREATEST lifts to 0: leaves of 100, -1 and 50 give 150, not 149.
    stats.row_count = *row_count;
    stats.total_size = std::move(total_size);
    stats.index_size = std::move(index_size);
    stats.data_size = std::move(data_size);
    // MAX skips nulls, so this is the latest manual vacuum among the leaves, and null when none
    // had one. Autovacuum's times are kept in other columns of the statistics view and do not
    // count here.
    stats.last_vacuum = pg_common::optional_field<std::string>(rows, 0, "last_vacuum");
    stats.last_analyze = pg_common::optional_field<std::string>(rows, 0, "last_analyze");
    stats.dead_tuples = pg_common::optional_field<std::int64_t>(rows, 0, "dead_tuples");
    stats.live_tuples = pg_common::optional_field<std::int64_t>(rows, 0, "live_tuples");
    return stats;
}

}  // namespace

// schema and table are read again after the first suspension, for the not-found error, so the
// caller must keep them alive until the task ends.
Task<records::TableStats> get_table_stats(const pg_common::Pool &pool, const std::string &schema,
                                          const std::string &table) {
    auto looking_up = pg_common::query_on(pool, relation_query, {schema, table});
    auto found = co_await std::move(looking_up);
    if (!found) co_return std::move(found).error();
    // Must precede relation_from_row, which reads the first row unconditionally.
    if (found->empty()) co_return table_not_found_error(schema, table);
    auto relation = relation_from_row(*found);
    if (!relation) co_return std::move(relation).error();

    const char *leaves = relation->relkind == "p" ? partition_leaves_query : own_leaf_query;
    // Just one of two constant texts is formatted into the statement; the OID travels as the
    // parameter, so 16384 is sent as the text "16384" and cast by $1::oid.
    auto summing = pg_common::fetch_one(pool, fmt::format(fmt::runtime(leaf_totals_query), leaves),
                                        {std::to_string(relation->oid)});
    auto totals = co_await std::move(summing);
    if (!totals) co_return std::move(totals).error();
    // The name reported is the one read from the catalog.
    co_return stats_from_row(*totals, std::move(relation->relname));
}

}  // namespace morvex::db::postgres

/*
 * Lists the relations of one schema by running one of two catalog queries and turning each row
 * into a TableInfo. list_tables picks the query and pairs it with the row mapper that knows its
 * columns; list_records runs the query and calls the mapper row by row. The mapper for the wider
 * query starts from the plain mapper and adds size and partition fields, so the columns both
 * queries share must keep the same names and meaning in each. Neither query returns the schema, so
 * the name asked for is carried to the mappers by a lambda capture.
 */
#include "db/pg_common/catalog_tables.hpp"

#include "db/pg_common/catalog_row.hpp"
#include "db/pg_common/partition_bound.hpp"

namespace morvex::db::pg_common {
namespace {

// The LEFT JOINs keep a listed table even when no pg_class row matches it, and COALESCE then gives
// it an estimate of 0. Matching on relnamespace as well as relname keeps a same-named relation of
// another schema from adding a second row.
constexpr const char *tables_query = "\n"
                                     "            SELECT\n"
                                     "                t.table_name,\n"
                                     "                t.table_type,\n"
                                     "                COALESCE(c.reltuples::bigint, 0) AS row_estimate\n"
                                     "            FROM information_schema.tables t\n"
                                     "            LEFT JOIN pg_namespace n\n"
                                     "                   ON n.nspname = t.table_schema\n"
                                     "            LEFT JOIN pg_class c\n"
                                     "                   ON c.relname = t.table_name\n"
                                     "                  AND c.relnamespace = n.oid\n"
                                     "                  AND c.relkind IN ('r','v','m','f','p')\n"
                                     "            WHERE t.table_schema = $1\n"
                                     "            ORDER BY t.table_name\n"
                                     "            ";

// Fields that don't apply come back as NULL: partition_strategy unless the relation is itself
// partitioned, the two bound columns unless it is a partition. parent_table is NULL without a
// parent, because || with a NULL operand gives NULL. pg_inherits also records plain inheritance,
// so a child table can have a parent_table and no bound.
constexpr const char *tables_with_partitions_query =
    "\n"
    "        SELECT\n"
    "            t.table_name,\n"
    "            t.table_type,\n"
    "            COALESCE(c.reltuples::bigint, 0)                         AS row_estimate,\n"
    "            CASE WHEN c.oid IS NULL THEN NULL\n"
    "                 ELSE pg_total_relation_size(c.oid)::bigint\n"
    "            END                                                       AS total_bytes,\n"
    "            CASE pt.partstrat\n"
    "                 WHEN 'r' THEN 'range'\n"
    "                 WHEN 'l' THEN 'list'\n"
    "                 WHEN 'h' THEN 'hash'\n"
    "                 ELSE NULL\n"
    "            END                                                       AS partition_strategy,\n"
    "            parent_ns.nspname || '.' || parent_c.relname              AS parent_table,\n"
    "            CASE WHEN c.relispartition\n"
    "                 THEN pg_get_expr(c.relpartbound, c.oid)\n"
    "                 ELSE NULL\n"
    "            END                                                       AS partition_bound_raw,\n"
    "            CASE WHEN c.relispartition\n"
    "                 THEN pg_get_expr(c.relpartbound, c.oid) = 'DEFAULT'\n"
    "                 ELSE NULL\n"
    "            END                                                       AS is_default_partition\n"
    "        FROM information_schema.tables t\n"
    "        LEFT JOIN pg_namespace n\n"
    "               ON n.nspname = t.table_schema\n"
    "        LEFT JOIN pg_class c\n"
    "               ON c.relname = t.table_name\n"
    "              AND c.relnamespace = n.oid\n"
    "              AND c.relkind IN ('r','v','m','f','p')\n"
    "        LEFT JOIN pg_partitioned_table pt\n"
    "               ON pt.partrelid = c.oid\n"
    "        LEFT JOIN pg_inherits inh\n"
    "               ON inh.inhrelid = c.oid\n"
    "        LEFT JOIN pg_class parent_c\n"
    "               ON parent_c.oid = inh.inhparent\n"
    "        LEFT JOIN pg_namespace parent_ns\n"
    "               ON parent_ns.oid = parent_c.relnamespace\n"
    "        WHERE t.table_schema = $1\n"
    "        ORDER BY t.table_name\n"
    "        ";

}  // namespace

// The coroutine and its lambdas hold `schema` by reference, so the caller's string must stay alive
// until the awaited result arrives.
boost::asio::awaitable<Result<std::vector<records::TableInfo>>> list_tables(const Pool &pool, const std::string &schema,
                                                                            bool with_partitions) {
    if (!with_partitions) {
        auto listing = list_records(pool, tables_query, {schema}, [&schema](const Rows &rows, int row) {
            return table_info_from_row(rows, row, schema);
        });
        co_return co_await std::move(listing);
    }
    auto listing = list_records(pool, tables_with_partitions_query, {schema}, [&schema](const Rows &rows, int row) {
        return table_info_with_partitions_from_row(rows, row, schema);
    });
    co_return co_await std::move(listing);
}

Result<records::TableInfo> table_info_from_row(const Rows &rows, int row, const std::string &schema) {
    auto name = rows.get<std::string>(row, "table_name");
    if (!name) return std::move(name).error();
    auto type = rows.get<std::string>(row, "table_type");
    if (!type) return std::move(type).error();
    records::TableInfo table;
    table.name = std::move(name).value();
    table.schema = schema;
    table.table_type = std::move(type).value();
    // COALESCE in both queries rules out NULL here, so a relation without a pg_class match reports
    // 0 instead of an absent estimate.
    table.row_count_estimate = optional_field<std::int64_t>(rows, row, "row_estimate");
    return table;
}

Result<records::TableInfo> table_info_with_partitions_from_row(const Rows &rows, int row, const std::string &schema) {
    auto table = table_info_from_row(rows, row, schema);
    // A failure of the shared columns is passed on unchanged, before any partition column is read.
    if (!table) return table;
    table->total_bytes = optional_field<std::int64_t>(rows, row, "total_bytes");
    table->parent_table = optional_field<std::string>(rows, row, "parent_table");
    table->partition_strategy = optional_field<std::string>(rows, row, "partition_strategy");
    // The bound's presence marks a partition; for other relations both fields keep their initial
    // values. The default flag comes from the server's comparison of the raw text, not from the
    // formatted bound: DEFAULT gives true, FOR VALUES FROM (1) TO (10) gives false.
    if (const auto bound = optional_field<std::string>(rows, row, "partition_bound_raw")) {
        table->partition_bound = format_partition_bound(*bound);
        table->is_default_partition = optional_field<bool>(rows, row, "is_default_partition").value_or(false);
    }
    return table;
}

}  // namespace morvex::db::pg_common

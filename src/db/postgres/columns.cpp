/*
 * Lists the columns of one table, or of a whole schema, with a single catalog query in two
 * variants. columns_query completes the fixed SELECT with a filter and an order, the pg_common
 * helpers run it on the pool with the names as parameters, and column_info_from_row turns each row
 * into a ColumnInfo. The query covers ordinary and partitioned tables, views and foreign tables,
 * but not materialized views, and skips system and dropped columns. A domain is reported by its
 * base type: one over text reads as text, while an enum reads as USER-DEFINED and an array as
 * ARRAY.
 */
#include "db/postgres/columns.hpp"

#include "db/pg_common/catalog_row.hpp"
#include "db/pg_common/column_info.hpp"

namespace morvex::db::postgres {
namespace {

// Followed by the table filter (or nothing) and the order.
constexpr const char *columns_query_body =
    "\n"
    "            SELECT\n"
    "                c.relname::text                                       AS table_name,\n"
    "                a.attname::text                                       AS column_name,\n"
    "                (CASE\n"
    "                    WHEN t.typtype = 'd' THEN\n"
    "                        CASE\n"
    "                            WHEN bt.typelem <> 0 AND bt.typlen = -1 THEN 'ARRAY'\n"
    "                            WHEN nbt.nspname = 'pg_catalog' THEN format_type(t.typbasetype, NULL)\n"
    "                            ELSE 'USER-DEFINED'\n"
    "                        END\n"
    "                    ELSE\n"
    "                        CASE\n"
    "                            WHEN t.typelem <> 0 AND t.typlen = -1 THEN 'ARRAY'\n"
    "                            WHEN nt.nspname = 'pg_catalog' THEN format_type(a.atttypid, NULL)\n"
    "                            ELSE 'USER-DEFINED'\n"
    "                        END\n"
    "                END)::text                                            AS data_type,\n"
    "                CASE WHEN a.attnotnull OR (t.typtype = 'd' AND t.typnotnull)\n"
    "                     THEN 'NO' ELSE 'YES' END                         AS is_nullable,\n"
    "                CASE WHEN a.attgenerated = ''\n"
    "                     THEN pg_get_expr(ad.adbin, ad.adrelid) END       AS column_default,\n"
    "                a.attnum::int4                                        AS ordinal_position,\n"
    "                CASE WHEN a.attidentity IN ('a', 'd')\n"
    "                     THEN 'YES' ELSE 'NO' END                         AS is_identity,\n"
    "                CASE WHEN a.attgenerated <> ''\n"
    "                     THEN 'ALWAYS' ELSE 'NEVER' END                   AS is_generated,\n"
    "                information_schema._pg_char_max_length(\n"
    "                    information_schema._pg_truetypid(a.*, t.*),\n"
    "                    information_schema._pg_truetypmod(a.*, t.*))::int4 AS character_maximum_length,\n"
    "                information_schema._pg_numeric_precision(\n"
    "                    information_schema._pg_truetypid(a.*, t.*),\n"
    "                    information_schema._pg_truetypmod(a.*, t.*))::int4 AS numeric_precision,\n"
    "                information_schema._pg_numeric_scale(\n"
    "                    information_schema._pg_truetypid(a.*, t.*),\n"
    "                    information_schema._pg_truetypmod(a.*, t.*))::int4 AS numeric_scale,\n"
    "                EXISTS (\n"
    "                    SELECT 1 FROM pg_constraint pk\n"
    "                    WHERE pk.conrelid = c.oid AND pk.contype = 'p'\n"
    "                      AND a.attnum = ANY (pk.conkey)\n"
    "                )                                                     AS is_pk,\n"
    "                COALESCE((\n"
    "                    SELECT array_position(pk.conkey, a.attnum) FROM pg_constraint pk\n"
    "                    WHERE pk.conrelid = c.oid AND pk.contype = 'p'\n"
    "                ), 0)::int4                                           AS pk_position\n"
    "            FROM pg_attribute a\n"
    "            JOIN pg_class c      ON c.oid = a.attrelid\n"
    "            JOIN pg_namespace nc ON nc.oid = c.relnamespace\n"
    "            JOIN pg_type t       ON t.oid = a.atttypid\n"
    "            JOIN pg_namespace nt ON nt.oid = t.typnamespace\n"
    "            LEFT JOIN (pg_type bt JOIN pg_namespace nbt ON nbt.oid = bt.typnamespace)\n"
    "                   ON t.typtype = 'd' AND t.typbasetype = bt.oid\n"
    "            LEFT JOIN pg_attrdef ad ON ad.adrelid = a.attrelid AND ad.adnum = a.attnum\n"
    "            WHERE a.attnum > 0\n"
    "              AND NOT a.attisdropped\n"
    "              AND c.relkind IN ('r', 'v', 'f', 'p')\n"
    "              AND NOT pg_is_other_temp_schema(nc.oid)\n"
    "              AND (pg_has_role(c.relowner, 'USAGE')\n"
    "                   OR has_column_privilege(c.oid, a.attnum, 'SELECT, INSERT, UPDATE, REFERENCES'))\n"
    "              AND nc.nspname = $1::name\n"
    "            ";

// The body ends inside its WHERE clause, right after the schema condition, so a filter must be
// empty or begin with AND. Both arguments become part of the SQL as they are; pass only fixed
// fragments here and let names from callers travel as parameters.
std::string columns_query(std::string_view table_filter, std::string_view order) {
    std::string sql = columns_query_body;
    // The line break is needed: the filter ends in "$2::name" with no space after it, and ORDER BY
    // would otherwise run into the type name.
    sql.append(table_filter).append("\nORDER BY ").append(order);
    return sql;
}

}  // namespace

// The pool and both names are taken by reference and the coroutine does not start until it is
// awaited, so the caller must keep them alive until it finishes.
boost::asio::awaitable<Result<std::vector<records::ColumnInfo>>> list_columns(const pg_common::Pool &pool,
                                                                              const std::string &schema,
                                                                              const std::string &table) {
    // The order of the values matters: schema fills $1 and table fills $2. Column numbers are not
    // closed up after a drop, so a table whose second of three columns was dropped lists positions
    // 1 and 3.
    auto listing = pg_common::list_records(pool, columns_query("AND c.relname = $2::name", "a.attnum"), {schema, table},
                                           column_info_from_row);
    co_return co_await std::move(listing);
}

// The same lifetime rule holds for the pool and the schema name as in list_columns.
boost::asio::awaitable<Result<SchemaColumnMap>> list_schema_columns(const pg_common::Pool &pool,
                                                                    const std::string &schema) {
    // With no table filter the SQL mentions only $1, so the schema is the only value passed.
    // Ordering by table name first keeps each table's rows together; by column number alone, the
    // first columns of all tables would come before any second column.
    auto listing = pg_common::list_records_by_table(pool, columns_query("", "c.relname, a.attnum"), schema,
                                                    column_info_from_row);
    co_return co_await std::move(listing);
}

// Has the two-argument shape that both listings pass on as their row reader, and supplies
// PostgreSQL's rules as the third argument. The row must come from columns_query. There
// pk_position is the column's place in the primary key, not in the table: for a key on columns 3
// and 1, in that order, column 3 has 1, column 1 has 2 and the rest have 0. A generated column has
// a null column_default.
Result<records::ColumnInfo> column_info_from_row(const pg_common::Rows &rows, int row) {
    return pg_common::column_info_from_row(rows, row, pg_common::postgres_column_rules);
}

}  // namespace morvex::db::postgres

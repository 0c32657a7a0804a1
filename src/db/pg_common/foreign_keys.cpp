/*
 * Answers three foreign-key questions from the pg_constraint catalog: the keys of one table, those
 * of a whole schema, and those pointing at a table. The first two share one SELECT body that
 * foreign_keys_query completes with a filter; the third has its own text. Each listing hands its
 * SQL, the values to bind and a row converter to a helper, then awaits the result. The converters
 * ask for columns by their SQL alias, so an alias and its name in the converter must change
 * together.
 */
#include "db/pg_common/foreign_keys.hpp"

#include "db/pg_common/catalog_row.hpp"

namespace morvex::db::pg_common {
namespace {

// Followed by the table filter (or nothing) and the order.
constexpr const char *foreign_keys_query_body =
    "\n"
    "            SELECT\n"
    "                rel.relname::text                                     AS table_name,\n"
    "                con.conname::text                                     AS constraint_name,\n"
    "                att.attname::text                                     AS column_name,\n"
    "                frel.relname::text                                    AS foreign_table,\n"
    "                fatt.attname::text                                    AS foreign_column,\n"
    "                CASE con.confdeltype\n"
    "                     WHEN 'a' THEN 'NO ACTION'\n"
    "                     WHEN 'r' THEN 'RESTRICT'\n"
    "                     WHEN 'c' THEN 'CASCADE'\n"
    "                     WHEN 'n' THEN 'SET NULL'\n"
    "                     WHEN 'd' THEN 'SET DEFAULT'\n"
    "                     ELSE con.confdeltype::text\n"
    "                END                                                   AS delete_rule,\n"
    "                CASE con.confupdtype\n"
    "                     WHEN 'a' THEN 'NO ACTION'\n"
    "                     WHEN 'r' THEN 'RESTRICT'\n"
    "                     WHEN 'c' THEN 'CASCADE'\n"
    "                     WHEN 'n' THEN 'SET NULL'\n"
    "                     WHEN 'd' THEN 'SET DEFAULT'\n"
    "                     ELSE con.confupdtype::text\n"
    "                END                                                   AS update_rule\n"
    "            FROM pg_constraint con\n"
    "            JOIN pg_class      rel  ON rel.oid  = con.conrelid\n"
    "            JOIN pg_namespace  n    ON n.oid    = rel.relnamespace\n"
    "            JOIN pg_class      frel ON frel.oid = con.confrelid\n"
    "            JOIN unnest(con.conkey)  WITH ORDINALITY AS ck(attnum, ord) ON true\n"
    "            JOIN unnest(con.confkey) WITH ORDINALITY AS fk(attnum, ord) ON ck.ord = fk.ord\n"
    "            JOIN pg_attribute  att  ON att.attrelid  = con.conrelid  AND att.attnum  = ck.attnum\n"
    "            JOIN pg_attribute  fatt ON fatt.attrelid = con.confrelid AND fatt.attnum = fk.attnum\n"
    "            WHERE con.contype = 'f'\n"
    "              AND NOT EXISTS (\n"
    "                  SELECT 1 FROM pg_constraint pc\n"
    "                  WHERE pc.oid = con.conparentid AND pc.conrelid = con.conrelid\n"
    "              )\n"
    "              AND n.nspname = $1::name\n"
    "            ";

// `table_filter` is pasted into the SQL as it stands, right after the schema condition, so it must
// be empty or start with AND and may hold only fixed SQL, with values left to parameters. The body
// pairs the two column arrays by position: a key (a, b) referencing (x, y) gives the rows a-x and
// b-y, not four combinations. Its NOT EXISTS drops a constraint only if its parent constraint sits
// on the same table; a key that a partition inherits from its partitioned table has a parent on
// another table and stays.
std::string foreign_keys_query(std::string_view table_filter) {
    std::string sql = foreign_keys_query_body;
    // A constraint name is unique only within its table, so the table name sorts first; otherwise
    // the columns of two tables' like-named keys could mix. ck.ord then keeps a composite key's
    // columns in their declared order.
    sql.append(table_filter).append("\n            ORDER BY rel.relname, con.conname, ck.ord\n            ");
    return sql;
}

// Here $1 and $2 name the referenced table, the reverse of the query above, and the referencing
// schema is returned rather than filtered. There is no conparentid test, so a partition that
// inherits a key has its own rows beside those of its partitioned table. An action letter outside
// the five known ones comes through as the bare letter.
constexpr const char *referenced_by_query =
    "\n"
    "        SELECT\n"
    "            con.conname                                               AS constraint_name,\n"
    "            ref_ns.nspname                                            AS referencing_schema,\n"
    "            ref_class.relname                                         AS referencing_table,\n"
    "            ref_att.attname                                           AS referencing_column,\n"
    "            target_att.attname                                        AS referenced_column,\n"
    "            CASE con.confdeltype\n"
    "                 WHEN 'a' THEN 'NO ACTION'\n"
    "                 WHEN 'r' THEN 'RESTRICT'\n"
    "                 WHEN 'c' THEN 'CASCADE'\n"
    "                 WHEN 'n' THEN 'SET NULL'\n"
    "                 WHEN 'd' THEN 'SET DEFAULT'\n"
    "                 ELSE con.confdeltype::text\n"
    "            END                                                       AS on_delete,\n"
    "            CASE con.confupdtype\n"
    "                 WHEN 'a' THEN 'NO ACTION'\n"
    "                 WHEN 'r' THEN 'RESTRICT'\n"
    "                 WHEN 'c' THEN 'CASCADE'\n"
    "                 WHEN 'n' THEN 'SET NULL'\n"
    "                 WHEN 'd' THEN 'SET DEFAULT'\n"
    "                 ELSE con.confupdtype::text\n"
    "            END                                                       AS on_update\n"
    "        FROM pg_constraint con\n"
    "        JOIN pg_class      ref_class  ON ref_class.oid  = con.conrelid\n"
    "        JOIN pg_namespace  ref_ns     ON ref_ns.oid     = ref_class.relnamespace\n"
    "        JOIN pg_class      tgt_class  ON tgt_class.oid  = con.confrelid\n"
    "        JOIN pg_namespace  tgt_ns     ON tgt_ns.oid     = tgt_class.relnamespace\n"
    "        JOIN unnest(con.conkey)  WITH ORDINALITY AS ck(attnum, ord) ON true\n"
    "        JOIN unnest(con.confkey) WITH ORDINALITY AS fk(attnum, ord) ON ck.ord = fk.ord\n"
    "        JOIN pg_attribute  ref_att    ON ref_att.attrelid = ref_class.oid AND ref_att.attnum = ck.attnum\n"
    "        JOIN pg_attribute  target_att ON target_att.attrelid = tgt_class.oid AND target_att.attnum = fk.attnum\n"
    "        WHERE con.contype = 'f'\n"
    "          AND tgt_ns.nspname = $1\n"
    "          AND tgt_class.relname = $2\n"
    "        ORDER BY referencing_schema, referencing_table, constraint_name, ck.ord\n"
    "    ";

}  // namespace

// Unlike the schema-wide listing, this one keeps keys into other schemas, and the record does not
// say which schema the target is in. A table without keys matches no rows.
boost::asio::awaitable<Result<std::vector<records::ForeignKeyInfo>>> list_foreign_keys(const Pool &pool,
                                                                                       const std::string &schema,
                                                                                       const std::string &table) {
    // The SQL text and the value list are temporaries that end with this statement, before the
    // co_await below, so the awaitable has to hold whatever it still needs of them.
    auto listing = list_records(pool, foreign_keys_query("AND rel.relname = $2::name"), {schema, table},
                                foreign_key_info_from_row);
    // An Asio awaitable can only be moved, and awaiting it uses it up, so `listing` cannot be
    // awaited twice.
    co_return co_await std::move(listing);
}

// Only $1 is bound, so the filter passed here must not mention $2. The converter ignores
// table_name; the shared body selects it so that rows can be told apart by the table that holds
// the key.
boost::asio::awaitable<Result<SchemaForeignKeyMap>> list_schema_foreign_keys(const Pool &pool,
                                                                             const std::string &schema) {
    // A key's target is named without its schema: one into another schema would point at a table of
    // this schema that happens to share the name.
    auto listing = list_records_by_table(pool, foreign_keys_query("AND frel.relnamespace = rel.relnamespace"), schema,
                                         foreign_key_info_from_row);
    co_return co_await std::move(listing);
}

// A composite key gives one record per column pair, so a two-column key appears as two
// neighbouring records. To regroup them, compare schema, table and constraint name together, since
// the name alone may repeat across tables.
boost::asio::awaitable<Result<std::vector<records::ReferencedByInfo>>> list_referenced_by(const Pool &pool,
                                                                                          const std::string &schema,
                                                                                          const std::string &table) {
    // Values bind by position, schema to $1 and table to $2. Both are strings, so swapping them
    // would still compile and simply match the wrong names.
    auto listing = list_records(pool, referenced_by_query, {schema, table}, referenced_by_info_from_row);
    co_return co_await std::move(listing);
}

// The names asked for, the bindings and the record's fields are matched by position alone. All six
// are texts, so a changed order in one of the three compiles and silently puts, say, the delete
// action in the update field.
Result<records::ForeignKeyInfo> foreign_key_info_from_row(const Rows &rows, int row) {
    auto texts = required_texts<6>(
        rows, row, {"constraint_name", "column_name", "foreign_table", "foreign_column", "delete_rule", "update_rule"});
    if (!texts) return std::move(texts).error();
    // The bindings refer into `texts`, so the moves below empty it and it must not be read
    // afterwards.
    auto &[name, column, table, referenced_column, on_delete, on_update] = *texts;
    return records::ForeignKeyInfo{std::move(name),      std::move(column),
                                   std::move(table),     std::move(referenced_column),
                                   std::move(on_delete), std::move(on_update)};
}

// Works as the converter above, with the referencing schema as a seventh text. The action columns
// are called on_delete and on_update in this query, not delete_rule and update_rule, so the two
// name lists are not interchangeable.
Result<records::ReferencedByInfo> referenced_by_info_from_row(const Rows &rows, int row) {
    auto texts = required_texts<7>(rows, row,
                                   {"constraint_name", "referencing_schema", "referencing_table", "referencing_column",
                                    "referenced_column", "on_delete", "on_update"});
    if (!texts) return std::move(texts).error();
    auto &[name, schema, table, column, referenced_column, on_delete, on_update] = *texts;
    return records::ReferencedByInfo{
        std::move(name),      std::move(schema),   std::move(table), std::move(column), std::move(referenced_column),
        std::move(on_delete), std::move(on_update)};
}

}  // namespace morvex::db::pg_common

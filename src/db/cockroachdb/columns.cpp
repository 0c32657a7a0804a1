/*
 * Reads column records for one table or for a whole schema. Each listing hands its query, its
 * bound values and column_info_from_row to a pg_common helper, which runs the query and maps the
 * rows. Both queries therefore have to select the column names that the one row reader expects.
 */
#include "db/cockroachdb/columns.hpp"

#include "db/pg_common/catalog_row.hpp"
#include "db/pg_common/column_info.hpp"

namespace morvex::db::cockroachdb {
namespace {

// The LEFT JOIN keeps columns outside the primary key, with is_pk false and pk_position 0. The
// position is the place in the key, not in the table: for columns a, b, c with the key (b, a), a
// gets 2, b gets 1 and c gets 0.
constexpr const char *columns_query =
    "SELECT c.column_name, c.data_type, c.is_nullable, c.column_default, c.ordinal_position, "
    "c.is_identity, c.identity_generation, c.is_generated, c.character_maximum_length, "
    "c.numeric_precision, c.numeric_scale, CASE WHEN pk.column_name IS NOT NULL THEN true ELSE false "
    "END as is_pk, COALESCE(pk.ordinal_position, 0)::INT4 AS pk_position FROM information_schema.columns c "
    "LEFT JOIN ( SELECT ku.column_name, ku.ordinal_position FROM "
    "information_schema.table_constraints tc JOIN information_schema.key_column_usage ku ON "
    "tc.constraint_name = ku.constraint_name AND tc.table_schema = ku.table_schema WHERE "
    "tc.constraint_type = 'PRIMARY KEY' AND tc.table_schema = $1 AND tc.table_name = $2 ) pk ON "
    "pk.column_name = c.column_name WHERE c.table_schema = $1 AND c.table_name = $2 AND c.is_hidden "
    "= 'NO' ORDER BY c.ordinal_position";

// The key subquery spans the schema, so it carries table_name and is joined on it too; without
// that, a key column "id" in one table would mark "id" in every table. Matching table_name inside
// it keeps apart constraints that share a name.
constexpr const char *schema_columns_query =
    "SELECT c.table_name, c.column_name, c.data_type, c.is_nullable, c.column_default, "
    "c.ordinal_position, c.is_identity, c.identity_generation, c.is_generated, "
    "c.character_maximum_length, c.numeric_precision, c.numeric_scale, CASE WHEN pk.column_name IS "
    "NOT NULL THEN true ELSE false END as is_pk, COALESCE(pk.ordinal_position, 0)::INT4 AS pk_position "
    "FROM information_schema.columns c LEFT JOIN ( SELECT DISTINCT tc.table_name, ku.column_name, "
    "ku.ordinal_position FROM information_schema.table_constraints tc JOIN "
    "information_schema.key_column_usage ku ON tc.constraint_name = ku.constraint_name AND "
    "tc.table_schema = ku.table_schema AND tc.table_name = ku.table_name WHERE tc.constraint_type = "
    "'PRIMARY KEY' AND tc.table_schema = $1 ) pk ON pk.table_name = c.table_name AND pk.column_name "
    "= c.column_name WHERE c.table_schema = $1 AND c.is_hidden = 'NO' ORDER BY c.table_name, "
    "c.ordinal_position";

}  // namespace

boost::asio::awaitable<Result<std::vector<records::ColumnInfo>>> list_columns(const pg_common::Pool &pool,
                                                                              const std::string &schema,
                                                                              const std::string &table) {
    // The order of the values binds them: schema is $1, table is $2. Swapped, they would still be
    // valid texts and the query would look for the wrong table.
    auto listing = pg_common::list_records(pool, columns_query, {schema, table}, column_info_from_row);
    co_return co_await std::move(listing);
}

boost::asio::awaitable<Result<SchemaColumnMap>> list_schema_columns(const pg_common::Pool &pool,
                                                                    const std::string &schema) {
    auto listing = pg_common::list_records_by_table(pool, schema_columns_query, schema, column_info_from_row);
    co_return co_await std::move(listing);
}

// Both listings map rows through here, so a column follows the same CockroachDB rules in either.
Result<records::ColumnInfo> column_info_from_row(const pg_common::Rows &rows, int row) {
    return pg_common::column_info_from_row(rows, row, pg_common::cockroach_column_rules);
}

}  // namespace morvex::db::cockroachdb

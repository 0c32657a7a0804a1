/*
 * Reads a table's indexes from the catalog in one query, which folds each index's columns into an
 * array, and turns every row into a record. list_indexes passes the query and the converter to
 * list_records; the converter asks for columns by alias, so both must change together.
 */
#include "db/pg_common/indexes.hpp"

#include "db/pg_common/catalog_row.hpp"

namespace morvex::db::pg_common {
namespace {

// array_position restores index order: with indkey 2 1, column 2 is listed before column 1. An
// expression has 0 in indkey and matches no attribute, so a mixed index lists its plain columns
// only.
constexpr const char *indexes_query =
    "SELECT i.relname AS index_name, ix.indisunique AS is_unique, am.amname AS index_type, "
    "array_agg(a.attname ORDER BY array_position(ix.indkey, a.attnum)) AS columns FROM pg_index ix "
    "JOIN pg_class t ON t.oid = ix.indrelid JOIN pg_class i ON i.oid = ix.indexrelid JOIN "
    "pg_namespace n ON n.oid = t.relnamespace JOIN pg_am am ON am.oid = i.relam JOIN pg_attribute a "
    "ON a.attrelid = t.oid AND a.attnum = ANY(ix.indkey) WHERE n.nspname = $1 AND t.relname = $2 "
    "GROUP BY i.relname, ix.indisunique, am.amname ORDER BY i.relname";

}  // namespace

boost::asio::awaitable<Result<std::vector<records::IndexInfo>>> list_indexes(const Pool &pool,
                                                                             const std::string &schema,
                                                                             const std::string &table) {
    auto listing = list_records(pool, indexes_query, {schema, table}, index_info_from_row);
    co_return co_await std::move(listing);
}

// The first unreadable column ends the conversion with its error, so no partial record is
// returned.
Result<records::IndexInfo> index_info_from_row(const Rows &rows, int row) {
    auto columns = rows.get<TextList>(row, "columns");
    if (!columns) return std::move(columns).error();
    auto name = rows.get<std::string>(row, "index_name");
    if (!name) return std::move(name).error();
    auto is_unique = rows.get<bool>(row, "is_unique");
    if (!is_unique) return std::move(is_unique).error();
    auto type = rows.get<std::string>(row, "index_type");
    if (!type) return std::move(type).error();
    return records::IndexInfo{std::move(name).value(), std::move(columns).value(), *is_unique, std::move(type).value()};
}

}  // namespace morvex::db::pg_common

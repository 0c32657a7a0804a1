// MssqlDriver's catalog listings. Each statement is one batch through MssqlDriver::query, which
// takes the client lock for that statement alone; the listings with two statements (triggers,
// indexes, the schema graph) therefore let other operations run between them.
// The interface passes names by reference to operations that run later, so every statement text is
// built before the operation is returned and the coroutines below own all they read.
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "db/mssql/catalog_queries.hpp"
#include "db/mssql/catalog_rows.hpp"
#include "db/mssql/driver.hpp"

namespace morvex::db::mssql {
namespace {

// Takes the pairs by value so that each record can be moved out instead of copied; the order of
// the rows is kept.
template <class Record>
std::vector<Record> without_tables(std::vector<TableRecord<Record>> pairs) {
    std::vector<Record> records;
    records.reserve(pairs.size());
    for (auto &pair : pairs) records.push_back(std::move(pair.second));
    return records;
}

// Collects the rows of a whole schema per table, keeping their order within each table: (A, x),
// (B, y), (A, z) become A: x, z and B: y. Rows of one table need not be adjacent.
template <class Record>
std::map<std::string, std::vector<Record>> grouped_by_table(std::vector<TableRecord<Record>> pairs) {
    std::map<std::string, std::vector<Record>> groups;
    for (auto &[table, record] : pairs) groups[table].push_back(std::move(record));
    return groups;
}

// Removes the group from the map as it hands it over, so a second call with the same name gets an
// empty list. A table without a group, such as one with no foreign keys, gets an empty list too.
template <class Record>
std::vector<Record> take_group(std::map<std::string, std::vector<Record>> &groups, const std::string &table) {
    auto found = groups.extract(table);
    return found ? std::move(found.mapped()) : std::vector<Record>{};
}

template <class Mapper>
auto query_mapped(MssqlDriver &driver, std::string sql, Mapper mapper)
    -> Task<decltype(map_rows(MssqlRowSet{}, mapper))> {
    auto rows = co_await driver.query(std::move(sql));
    if (!rows) co_return std::move(rows).error();
    co_return map_rows(*rows, mapper);
}

// The schema is a parameter by value because the lambda reads it after the query has suspended;
// the copy lives in the coroutine's frame until the rows are mapped.
Task<std::vector<records::TableInfo>> query_tables(MssqlDriver &driver, std::string sql, std::string schema) {
    auto rows = co_await driver.query(std::move(sql));
    if (!rows) co_return std::move(rows).error();
    co_return map_rows(*rows, [&](std::span<const Json> row) { return table_info_from_row(row, schema); });
}

// The records of a mapper that pairs each with its table name, the names dropped.
template <class Mapper>
auto query_mapped_without_tables(MssqlDriver &driver, std::string sql, Mapper mapper)
    -> Task<decltype(without_tables(map_rows(MssqlRowSet{}, mapper)))> {
    auto rows = co_await driver.query(std::move(sql));
    if (!rows) co_return std::move(rows).error();
    co_return without_tables(map_rows(*rows, mapper));
}

// The aggregated statement answers when it succeeds with rows of its own four-cell shape; any
// other outcome (no STRING_AGG on the server, no rows) leaves the answer to the per-column one.
Task<std::vector<records::IndexInfo>> query_indexes(MssqlDriver &driver, std::string aggregated,
                                                    std::string per_column) {
    auto rows = co_await driver.query(std::move(aggregated));
    // Only the first row's width is tested. A successful reply without rows also falls through, so
    // a table without indexes costs both statements.
    if (rows && !rows->rows.empty() && rows->rows.front().size() == 4) co_return map_rows(*rows, index_info_from_row);
    // The first statement's error is discarded here; a caller sees only an error of this second
    // one.
    auto column_rows = co_await driver.query(std::move(per_column));
    if (!column_rows) co_return std::move(column_rows).error();
    co_return index_infos_from_column_rows(column_rows->rows);
}

// A login that may not read sys.trigger_events gets the fallback's rows; when that fails too the
// table is shown without triggers.
Task<std::vector<records::TriggerInfo>> query_triggers(MssqlDriver &driver, std::string first, std::string fallback) {
    auto rows = co_await driver.query(std::move(first));
    // Runs on failure only: an empty but successful first reply is the answer. If the first
    // failure broke the connection, query has already emptied the slot, so this call reopens the
    // client before it sends the fallback.
    if (!rows) rows = co_await driver.query(std::move(fallback));
    if (!rows) co_return std::vector<records::TriggerInfo>{};
    co_return map_rows(*rows, trigger_info_from_row);
}

// Runs three statements in turn (tables, columns, foreign keys) and joins them by table name in
// memory. A failure of any of them fails the whole graph. As the lock is free between them, a
// table dropped after the first statement can appear without columns, and rows of a table created
// since are ignored.
Task<std::vector<records::SchemaGraphTable>> query_schema_graph(MssqlDriver &driver, std::string database,
                                                                std::string schema) {
    auto tables = co_await driver.list_tables(database, schema);
    if (!tables) co_return std::move(tables).error();
    // No table is named, so one statement serves the whole schema and the count stays at three
    // however many tables there are.
    auto column_rows = co_await driver.query(mssql_columns_query(database, schema, std::nullopt));
    if (!column_rows) co_return std::move(column_rows).error();
    auto columns = grouped_by_table(map_rows(*column_rows, column_info_from_row));
    auto key_rows = co_await driver.query(mssql_foreign_keys_query(database, schema, std::nullopt));
    if (!key_rows) co_return std::move(key_rows).error();
    auto keys = grouped_by_table(map_rows(*key_rows, foreign_key_info_from_row));

    std::vector<records::SchemaGraphTable> graph;
    for (auto &table : *tables) {
        // Other kinds, such as views, are left out of the graph; their column groups simply stay
        // behind in the map.
        if (table.table_type != "TABLE" && table.table_type != "BASE TABLE") continue;
        // Both groups are taken before the push_back below, since it moves the table away and
        // table.name could no longer be relied on as the key.
        auto table_columns = take_group(columns, table.name);
        auto table_keys = take_group(keys, table.name);
        graph.push_back({std::move(table), std::move(table_columns), std::move(table_keys)});
    }
    co_return graph;
}

}  // namespace

Task<std::vector<records::DatabaseInfo>> MssqlDriver::list_databases() {
    // The coroutine holds a plain reference to this driver, so the driver must outlive the
    // returned task; the same goes for the listings below.
    return query_mapped(*this, mssql_databases_query(), database_info_from_row);
}

Task<std::vector<records::SchemaInfo>> MssqlDriver::list_schemas(const std::string &database) {
    return query_mapped(*this, mssql_schemas_query(database), database_info_from_row);
}

Task<std::vector<records::TableInfo>> MssqlDriver::list_tables(const std::string &database, const std::string &schema) {
    // The schema serves twice: in the statement's text and, as a copy owned by the coroutine, in
    // the mapping of each row.
    return query_tables(*this, mssql_tables_query(database, schema), schema);
}

Task<std::vector<records::ColumnInfo>> MssqlDriver::list_columns(const std::string &database, const std::string &schema,
                                                                 const std::string &table) {
    // The same statement builder and row mapper serve the schema graph, which needs the table
    // names; with a single table asked for they are dropped.
    return query_mapped_without_tables(*this, mssql_columns_query(database, schema, table), column_info_from_row);
}

Task<std::vector<records::IndexInfo>> MssqlDriver::list_indexes(const std::string &database, const std::string &schema,
                                                                const std::string &table) {
    // Both texts are built now, although the second is often not sent: by the time it is needed,
    // the referenced names may be gone.
    return query_indexes(*this, mssql_indexes_aggregated_query(database, schema, table),
                         mssql_index_columns_query(database, schema, table));
}

Task<std::vector<records::ForeignKeyInfo>> MssqlDriver::list_foreign_keys(const std::string &database,
                                                                          const std::string &schema,
                                                                          const std::string &table) {
    return query_mapped_without_tables(*this, mssql_foreign_keys_query(database, schema, table),
                                       foreign_key_info_from_row);
}

Task<std::vector<records::SchemaGraphTable>> MssqlDriver::get_schema_graph(const std::string &database,
                                                                           const std::string &schema) {
    // The call copies both names into the coroutine's own parameters, which it still reads after
    // its first suspension to build the later statements.
    return query_schema_graph(*this, database, schema);
}

Task<std::vector<records::FunctionInfo>> MssqlDriver::list_functions(const std::string &database,
                                                                     const std::string &schema) {
    return query_mapped(*this, mssql_functions_query(database, schema), function_info_from_row);
}

Task<std::vector<records::TriggerInfo>> MssqlDriver::list_triggers(const std::string &database,
                                                                   const std::string &schema,
                                                                   const std::string &table) {
    // The fallback's text is also built up front, for use only if the first statement fails.
    return query_triggers(*this, mssql_triggers_query(database, schema, table),
                          mssql_triggers_fallback_query(database, schema, table));
}

}  // namespace morvex::db::mssql

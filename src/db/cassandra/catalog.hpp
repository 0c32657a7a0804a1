// The catalog's answers built from rows of the cluster's system_schema tables, apart from the
// session: which keyspaces are the system's, the order of a table's columns, and the CREATE TABLE
// text rebuilt from them. Invariant: names compare byte for byte, and the rebuilt text quotes every
// name, so it recreates the table whatever the names hold.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/catalog_results.hpp"

namespace morvex::db::cassandra {

// One of the eight keyspaces of the system itself (exact, case-sensitive match).
bool is_system_keyspace(std::string_view name);

// The keyspaces a user browses: without the system's, ascending byte-wise.
std::vector<records::DatabaseInfo> user_keyspaces(std::vector<std::string> names);

// Tables and views of a keyspace, each list in any order, merged by name ascending byte-wise; on
// equal names the table comes first.
std::vector<records::TableInfo> tables_and_views(const std::string &keyspace, std::vector<std::string> tables,
                                                 std::vector<std::string> views);

// A secondary index: its one column is the "target" option, or the empty text without one.
records::IndexInfo index_info(std::string name, const std::vector<std::pair<std::string, std::string>> &options);

// "partition_key" 0, "clustering" 1, "static" 2, any other kind (a regular column's) 3.
int key_kind_order(std::string_view kind);

// One row of system_schema.columns.
struct SchemaColumn {
    std::string name;
    std::string type;
    std::string kind;
    std::int32_t position = -1;    // place within the partition key or the clustering; -1 for the others
    std::string clustering_order;  // "asc", "desc" or "none"
};

// Partition key columns in key order, clustering columns in clustering order, static columns, then
// the others by name.
void sort_schema_columns(std::vector<SchemaColumn> &columns);

// The columns as the explorer lists them, numbered from 1 in that order.
std::vector<records::ColumnInfo> column_infos(std::vector<SchemaColumn> columns);

// The table's partition key columns, its static columns and its clustering columns, by name: an
// update of static columns alone names its partition by that key, as a static column belongs to the
// partition, not a row; an imported row whose clustering columns are all null is that static row.
struct PartitionColumns {
    std::vector<std::string> key;
    std::vector<std::string> statics;
    std::vector<std::string> clustering;
};
PartitionColumns partition_columns(const std::vector<SchemaColumn> &columns);

// CREATE TABLE for the keyspace's table with these columns, its key and clustering order; with no
// columns (a table that does not exist) the head line, an empty line and the closing line.
std::string table_ddl(std::string_view keyspace, std::string_view table, std::vector<SchemaColumn> columns);

}  // namespace morvex::db::cassandra

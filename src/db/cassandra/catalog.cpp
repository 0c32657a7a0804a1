/*
 * Turns names and column rows already read from the cluster into the records the explorer lists
 * and into CREATE TABLE text. Nothing here queries the server: callers pass the rows in, and the
 * functions share no state beyond a constant list of system keyspaces. Column order comes from one
 * sort, which the column list and the table text both apply to their own copy of the columns. The
 * table text then gathers the key columns in that sorted order and builds the key and clustering
 * clauses from them.
 */
#include "db/cassandra/catalog.hpp"

#include <algorithm>
#include <array>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "db/cassandra/identifiers.hpp"

namespace morvex::db::cassandra {
namespace {

constexpr std::array<std::string_view, 8> system_keyspaces = {
    "system",        "system_auth",           "system_schema",
    "system_traces", "system_distributed",    "system_distributed_everywhere",
    "system_views",  "system_virtual_schema",
};

bool is_primary_key_kind(std::string_view kind) { return kind == "partition_key" || kind == "clustering"; }

std::string quoted_names(const std::vector<const SchemaColumn *> &columns) {
    std::vector<std::string> names;
    names.reserve(columns.size());
    for (const auto *column : columns) names.push_back(quote_cql_ident(column->name));
    return fmt::format("{}", fmt::join(names, ", "));
}

// ",\n  PRIMARY KEY (...)": one partition key column bare, several in their own parentheses.
std::string key_clause(const std::vector<const SchemaColumn *> &partition,
                       const std::vector<const SchemaColumn *> &clustering) {
    // Without a partition key there is no clause at all, which keeps the text for an empty column
    // list free of a stray comma.
    if (partition.empty()) return {};
    // The inner parentheses carry meaning: PRIMARY KEY ((a, b), c) partitions by a and b, while
    // PRIMARY KEY (a, b, c) would partition by a alone and cluster by b and c.
    auto key = partition.size() == 1 ? quoted_names(partition) : fmt::format("({})", quoted_names(partition));
    if (!clustering.empty()) key += fmt::format(", {}", quoted_names(clustering));
    return fmt::format(",\n  PRIMARY KEY ({})", key);
}

// Written only when some clustering column descends: ascending is what the server assumes.
std::string clustering_order_clause(const std::vector<const SchemaColumn *> &clustering) {
    const bool descends = std::any_of(clustering.begin(), clustering.end(),
                                      [](const SchemaColumn *column) { return column->clustering_order == "desc"; });
    if (!descends) return {};
    std::vector<std::string> orders;
    orders.reserve(clustering.size());
    // Once one column descends, the ascending ones are written too, in clustering order: a
    // ascending and b descending give (a ASC, b DESC).
    for (const auto *column : clustering) {
        orders.push_back(
            fmt::format("{} {}", quote_cql_ident(column->name), column->clustering_order == "desc" ? "DESC" : "ASC"));
    }
    return fmt::format(" WITH CLUSTERING ORDER BY ({})", fmt::join(orders, ", "));
}

}  // namespace

bool is_system_keyspace(std::string_view name) {
    return std::find(system_keyspaces.begin(), system_keyspaces.end(), name) != system_keyspaces.end();
}

std::vector<records::DatabaseInfo> user_keyspaces(std::vector<std::string> names) {
    // The match is exact, so a keyspace named "System" stays in the list.
    std::erase_if(names, is_system_keyspace);
    std::sort(names.begin(), names.end());
    std::vector<records::DatabaseInfo> keyspaces;
    keyspaces.reserve(names.size());
    for (auto &name : names) keyspaces.push_back({std::move(name)});
    return keyspaces;
}

std::vector<records::TableInfo> tables_and_views(const std::string &keyspace, std::vector<std::string> tables,
                                                 std::vector<std::string> views) {
    std::vector<records::TableInfo> listed;
    listed.reserve(tables.size() + views.size());
    // Moves the names out of the list it is given and appends them, so the order of the two calls
    // below decides which kind comes first on equal names.
    const auto add = [&](std::vector<std::string> &names, std::string_view table_type) {
        for (auto &name : names) {
            records::TableInfo info;
            info.name = std::move(name);
            info.schema = keyspace;
            info.table_type = table_type;
            listed.push_back(std::move(info));
        }
    };
    add(tables, "BASE TABLE");
    add(views, "VIEW");
    // The sort must be stable: it compares names alone, and only the order of insertion keeps a
    // table ahead of a view of the same name.
    std::stable_sort(listed.begin(), listed.end(),
                     [](const records::TableInfo &a, const records::TableInfo &b) { return a.name < b.name; });
    return listed;
}

records::IndexInfo index_info(std::string name, const std::vector<std::pair<std::string, std::string>> &options) {
    records::IndexInfo index;
    index.name = std::move(name);
    const auto target = std::find_if(options.begin(), options.end(),
                                     [](const auto &option) { return option.first == "target"; });
    // The index gets exactly one column entry even without a target, so a reader of the record
    // finds a first column.
    index.columns.push_back(target == options.end() ? std::string() : target->second);
    index.index_type = "SECONDARY";
    return index;
}

int key_kind_order(std::string_view kind) {
    if (kind == "partition_key") return 0;
    if (kind == "clustering") return 1;
    if (kind == "static") return 2;
    return 3;
}

void sort_schema_columns(std::vector<SchemaColumn> &columns) {
    std::sort(columns.begin(), columns.end(), [](const SchemaColumn &a, const SchemaColumn &b) {
        // Position settles the order within the partition key and within the clustering. Static
        // and regular columns share position -1, so among them the name decides, byte by byte.
        return std::tuple(key_kind_order(a.kind), a.position, std::string_view(a.name)) <
               std::tuple(key_kind_order(b.kind), b.position, std::string_view(b.name));
    });
}

std::vector<records::ColumnInfo> column_infos(std::vector<SchemaColumn> columns) {
    sort_schema_columns(columns);
    std::vector<records::ColumnInfo> infos;
    infos.reserve(columns.size());
    for (auto &column : columns) {
        records::ColumnInfo info;
        info.name = std::move(column.name);
        info.data_type = std::move(column.type);
        // Reads the kind, which the moves above leave untouched; only name and type have been
        // moved out.
        info.is_primary_key = is_primary_key_kind(column.kind);
        info.is_nullable = !info.is_primary_key;
        // The size before the push is the number of columns already listed, so the first column
        // gets 1.
        info.ordinal_position = static_cast<std::int32_t>(infos.size() + 1);
        infos.push_back(std::move(info));
    }
    return infos;
}

// Keeps the order of its input and does not sort, so the key columns come out in key order only if
// the caller passes the columns already sorted.
PartitionColumns partition_columns(const std::vector<SchemaColumn> &columns) {
    PartitionColumns partition;
    for (const auto &column : columns) {
        if (column.kind == "partition_key") partition.key.push_back(column.name);
        if (column.kind == "static") partition.statics.push_back(column.name);
        if (column.kind == "clustering") partition.clustering.push_back(column.name);
    }
    return partition;
}

std::string table_ddl(std::string_view keyspace, std::string_view table, std::vector<SchemaColumn> columns) {
    // The sort has to come before the loop: the loop stores pointers into this vector, and moving
    // its elements later would leave them pointing at other columns.
    sort_schema_columns(columns);
    std::vector<std::string> lines;
    std::vector<const SchemaColumn *> partition;
    std::vector<const SchemaColumn *> clustering;
    lines.reserve(columns.size());
    for (const auto &column : columns) {
        lines.push_back(fmt::format("  {} {}{}", quote_cql_ident(column.name), column.type,
                                    column.kind == "static" ? " static" : ""));
        if (column.kind == "partition_key") partition.push_back(&column);
        if (column.kind == "clustering") clustering.push_back(&column);
    }
    // For id as partition key, ts as descending clustering column and a regular v, the text lists
    // the three columns, then PRIMARY KEY (id, ts), and closes with WITH CLUSTERING ORDER BY (ts
    // DESC), the names being quoted.
    return fmt::format("CREATE TABLE {}.{} (\n{}{}\n){};", quote_cql_ident(keyspace), quote_cql_ident(table),
                       fmt::join(lines, ",\n"), key_clause(partition, clustering), clustering_order_clause(clustering));
}

}  // namespace morvex::db::cassandra

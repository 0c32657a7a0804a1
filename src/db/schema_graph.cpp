/*
 * Joins a schema's three listings in one pass over its tables. assemble_schema_graph takes its
 * arguments by value, so it can move the lists out of them instead of copying.
 */
#include "db/schema_graph.hpp"

#include <utility>

namespace morvex::db {

namespace {

// Removes the entry it returns, so a second request for the same name gets an empty list.
template <class Info>
std::vector<Info> take_entry(std::unordered_map<std::string, std::vector<Info>> &map, const std::string &name) {
    auto entry = map.find(name);
    if (entry == map.end()) return {};
    // Moved out before the erase, which destroys the entry.
    auto list = std::move(entry->second);
    map.erase(entry);
    return list;
}

}  // namespace

bool is_schema_graph_table(const records::TableInfo &table) {
    return table.table_type == "BASE TABLE" || table.table_type == "TABLE";
}

std::vector<records::SchemaGraphTable> assemble_schema_graph(std::vector<records::TableInfo> tables,
                                                             SchemaColumnMap columns,
                                                             SchemaForeignKeyMap foreign_keys) {
    std::vector<records::SchemaGraphTable> graph;
    for (auto &table : tables) {
        if (!is_schema_graph_table(table)) continue;
        // Both lookups need table.name, so they come before the table is moved.
        auto table_columns = take_entry(columns, table.name);
        auto table_keys = take_entry(foreign_keys, table.name);
        graph.push_back({std::move(table), std::move(table_columns), std::move(table_keys)});
    }
    return graph;
}

}  // namespace morvex::db

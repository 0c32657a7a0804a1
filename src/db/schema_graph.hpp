// The schema graph's assembly: a schema's tables joined with its schema-wide column and
// foreign-key listings, and the rule of which tables the graph shows. Invariant: the graph keeps
// the table listing's order, and a table's columns and keys are only ever those listed under its
// exact name.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "records/catalog_results.hpp"

namespace morvex::db {

// A schema's columns and foreign keys by the name of the table that holds them, each list in
// listing order; a table with none has no entry.
using SchemaColumnMap = std::unordered_map<std::string, std::vector<records::ColumnInfo>>;
using SchemaForeignKeyMap = std::unordered_map<std::string, std::vector<records::ForeignKeyInfo>>;

// Only tables proper are drawn: the type is exactly "BASE TABLE" or "TABLE" (views and the rest
// are left out).
bool is_schema_graph_table(const records::TableInfo &table);

// The kept tables in list order, each with the lists taken out of the maps under its name (empty
// when a map has none); entries no kept table claims are dropped.
std::vector<records::SchemaGraphTable> assemble_schema_graph(std::vector<records::TableInfo> tables,
                                                             SchemaColumnMap columns, SchemaForeignKeyMap foreign_keys);

}  // namespace morvex::db

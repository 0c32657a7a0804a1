// The schema-wide listings a schema graph is built from: every table's columns and foreign keys,
// each keyed by table name. Invariant: each list keeps its listing's order; the maps' own order
// means nothing.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "records/catalog_results.hpp"

namespace morvex::db {

using SchemaColumnMap = std::unordered_map<std::string, std::vector<records::ColumnInfo>>;
using SchemaForeignKeyMap = std::unordered_map<std::string, std::vector<records::ForeignKeyInfo>>;

}  // namespace morvex::db

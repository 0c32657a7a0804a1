// The catalog listings of a SQLite database (tables and views, columns, indexes, foreign keys,
// triggers), read from sqlite_master and the pragma functions on a connection's worker thread.
// Invariant: a table or index name reaches the engine only as a bound parameter, never as SQL text.
#pragma once

#include <string>
#include <vector>

#include "records/catalog_results.hpp"
#include "runtime/result.hpp"

struct sqlite3;

namespace morvex::db::sqlite {

// Tables and views sorted by name, without the engine's own "sqlite_" tables.
Result<std::vector<records::TableInfo>> list_tables(sqlite3 *db);
// In the table's column order; an unknown table gives an empty list.
Result<std::vector<records::ColumnInfo>> list_columns(sqlite3 *db, const std::string &table);
Result<std::vector<records::IndexInfo>> list_indexes(sqlite3 *db, const std::string &table);
Result<std::vector<records::ForeignKeyInfo>> list_foreign_keys(sqlite3 *db, const std::string &table);
// Sorted by trigger name; the table name is matched exactly.
Result<std::vector<records::TriggerInfo>> list_triggers(sqlite3 *db, const std::string &table);

}  // namespace morvex::db::sqlite

// The statistics the table inspector shows for a SQLite table: its row count, and the size of the
// whole database file (the engine keeps no per-table sizes). Invariant: only reads.
#pragma once

#include <cstdint>
#include <string>

#include "records/server_results.hpp"
#include "runtime/result.hpp"

struct sqlite3;

namespace morvex::db::sqlite {

Result<records::TableStats> get_table_stats(sqlite3 *db, const std::string &table);
// "512 B", "1.5 KB", "1.0 MB", "2.0 GB": one decimal, units of 1024.
std::string size_text(std::int64_t bytes);

}  // namespace morvex::db::sqlite

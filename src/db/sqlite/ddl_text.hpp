// The DDL text the table inspector shows for a SQLite object: the SQL the engine stored for it.
// Invariant: only read from sqlite_master, the name bound as a value.
#pragma once

#include <string>

#include "runtime/result.hpp"

struct sqlite3;

namespace morvex::db::sqlite {

// The stored SQL of the object of that exact name (empty for the engine's own indexes).
Result<std::string> get_ddl(sqlite3 *db, const std::string &object_name);

}  // namespace morvex::db::sqlite

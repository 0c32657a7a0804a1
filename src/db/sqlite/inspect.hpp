// What the table inspector and the query console read without changing anything: an object's
// stored DDL, a table's row count with the database size, the query plan, and the compile check.
// Invariant: the user's SQL is only ever compiled here, never run, and compiling it leaves the
// connection's settings as they were.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/query_results.hpp"
#include "records/server_results.hpp"
#include "runtime/result.hpp"

struct sqlite3;

namespace morvex::db::sqlite {

// The stored SQL of the object of that exact name (empty for the engine's own indexes).
Result<std::string> get_ddl(sqlite3 *db, const std::string &object_name);
Result<records::TableStats> get_table_stats(sqlite3 *db, const std::string &table);
// "512 B", "1.5 KB", "1.0 MB", "2.0 GB": one decimal, units of 1024.
std::string size_text(std::int64_t bytes);

// The plan of the first statement of `sql`, as one root and its following steps as leaves.
Result<records::ExplainResult> explain_query(sqlite3 *db, const std::string &sql);

// "Empty query" for a text of only white space, which needs no database; none otherwise.
std::optional<records::ValidationError> empty_query_error(std::string_view sql);
// Compiles the first statement of `sql` without running it: none when it compiles, else the
// engine's message. Never fails.
std::optional<records::ValidationError> validate_query(sqlite3 *db, std::string_view sql);

}  // namespace morvex::db::sqlite

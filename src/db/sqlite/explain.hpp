// What the query console reads of a statement without running it: the query plan and the compile
// check. Invariant: the user's SQL is only ever compiled here, never run, and compiling it leaves
// the connection's settings as they were.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "records/query_results.hpp"
#include "runtime/result.hpp"

struct sqlite3;

namespace morvex::db::sqlite {

// The plan of the first statement of `sql`, as one root and its following steps as leaves.
Result<records::ExplainResult> explain_query(sqlite3 *db, const std::string &sql);

// "Empty query" for a text of only white space, which needs no database; none otherwise.
std::optional<records::ValidationError> empty_query_error(std::string_view sql);
// Compiles the first statement of `sql` without running it: none when it compiles, else the
// engine's message. Never fails.
std::optional<records::ValidationError> validate_query(sqlite3 *db, std::string_view sql);

}  // namespace morvex::db::sqlite

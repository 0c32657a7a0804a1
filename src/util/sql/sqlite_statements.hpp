// SQLite's own statement boundaries: where the engine's sqlite3_complete() ends a statement (a
// semicolon, except inside CREATE TRIGGER, which ends only at "; END ;"). Invariant: the token
// rules and the state table are the engine's, so a piece ends exactly where the engine's would.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvex::util::sql {

// The statements of a SQLite script, trimmed, without their ending semicolons. A piece of only
// blanks and comments is no statement: the engine would run nothing for it.
std::vector<std::string> split_sqlite_statements(std::string_view script);

}  // namespace morvex::util::sql

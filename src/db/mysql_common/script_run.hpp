// A MySQL-family query console run: the decisions it takes from the statement texts (a database
// switch, autocommit turned off with changes left behind, a statement that writes).
// Invariant: statements are read the way the server reads them, so a /*! ... */ comment is code
// and quoted text never counts as a keyword.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morvex::db::mysql_common {

// A USE statement, however it is spaced (tab, line break, a back-quoted name right after it) and
// also inside an executable comment.
bool switches_database(std::string_view statement);
bool has_use_statement(const std::vector<std::string> &statements);

// The statement's first word is one that changes rows (INSERT, UPDATE, DELETE, REPLACE, CALL, LOAD).
bool writes_data(std::string_view statement);

// True when, after the last statement, the session's autocommit is off by the script's own SET and
// a statement that may write ran after it without a COMMIT, ROLLBACK or implicit commit.
bool autocommit_left_uncommitted(const std::vector<std::string> &statements);

}  // namespace morvex::db::mysql_common

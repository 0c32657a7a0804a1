// The plan of a statement on MySQL and MariaDB, read from EXPLAIN FORMAT=JSON. Invariant: the
// statement is only planned, never run: the text follows the fixed "EXPLAIN FORMAT=JSON ", after
// which neither server accepts ANALYZE, and the client never lets the server read a second
// statement from one text. What the server evaluates while it plans (a derived table holding a
// function that writes) never commits: the plan is read inside a transaction that is never
// committed, on a session closed afterwards, and that transaction is read-only unless the statement
// itself changes data (whose plan a read-only transaction refuses). Such a plan is refused before
// anything is sent when its text shows code the server would run to plan it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

inline constexpr const char *explain_runs_code_refusal =
    "Explain of this statement is refused: the server would run its derived tables or functions to explain it, "
    "and they may write.";
// The names of the stored functions the login can see, in every database.
inline constexpr const char *stored_functions_query =
    "SELECT ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_TYPE = 'FUNCTION'";

// Whether planning `sql` would make the server run code: a derived table (a query in parentheses
// where a table stands), a call of one of `stored_functions` (compared in any ASCII case, also
// qualified or quoted) or a sequence step (NEXTVAL, SETVAL, NEXT VALUE FOR). Read outside strings
// and comments, with /*! ... */ as code.
bool explain_would_run_code(std::string_view sql, const std::vector<std::string> &stored_functions);

// For an INSERT, UPDATE, DELETE or REPLACE whose text would run code while planned:
// explain_runs_code_refusal, after one listing of the stored functions on the pool. Other texts pass
// without a statement.
boost::asio::awaitable<Result<void>> refuse_explain_that_runs_code(const Pool &pool, std::string_view sql);

// "EXPLAIN FORMAT=JSON " and the text as given, on a connection of the pool; the server's refusal
// (a function that writes, inside the read-only transaction, included), a reply without a row and a
// first column that is not a JSON text are the call's error.
Task<records::ExplainResult> explain_query(const Pool &pool, std::string sql);

}  // namespace morvex::db::mysql_common

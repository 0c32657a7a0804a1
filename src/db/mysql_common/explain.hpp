// The plan of a statement on MySQL and MariaDB, read from EXPLAIN FORMAT=JSON. Invariant: the
// statement is only planned, never run: the text follows the fixed "EXPLAIN FORMAT=JSON ", after
// which neither server accepts ANALYZE, and the client never lets the server read a second
// statement from one text. What the server evaluates while it plans (a derived table holding a
// function that writes) never commits: the plan is read inside a transaction that is never
// committed, on a session closed afterwards, and that transaction is read-only unless the statement
// itself changes data (whose plan a read-only transaction refuses). Such a plan is refused before
// anything is sent when its text shows code the server would run to plan it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

inline constexpr const char *explain_runs_code_refusal =
    "Explain of this statement is refused: the server would run its derived tables or functions to explain it, "
    "and they may write.";
// What the login can see that the server may run while it plans: stored functions and views (in
// every database, which the listing names first), and the pool's default database last (NULL
// without one).
inline constexpr const char *planned_code_query =
    "SELECT 'FUNCTION', ROUTINE_SCHEMA, ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_TYPE = 'FUNCTION' "
    "UNION ALL SELECT 'VIEW', TABLE_SCHEMA, TABLE_NAME FROM information_schema.TABLES WHERE TABLE_TYPE = 'VIEW' "
    "UNION ALL SELECT 'DATABASE', DATABASE(), ''";

struct SchemaName {
    std::string schema;
    std::string name;
};
struct PlannedCode {
    std::vector<std::string> stored_functions;
    std::vector<SchemaName> views{};
    std::optional<std::string> default_database{};  // none: an unqualified name may be a view of any database
};

// Whether planning `sql` would make the server run code: a derived table (a query in parentheses
// where a table stands), a call of one of the stored functions (compared in any ASCII case, also
// qualified or quoted), a sequence step (NEXTVAL, SETVAL, NEXT VALUE FOR) or a name of one of the
// views (in any ASCII case: qualified by its database, or unqualified in the default one), whose
// definition may hold any of these. Read outside strings and comments, with /*! ... */ as code,
// both with backslashes as escapes and as plain characters (NO_BACKSLASH_ESCAPES), so that neither
// reading can hide code inside what it takes for a string.
bool explain_would_run_code(std::string_view sql, const PlannedCode &code);

// For an INSERT, UPDATE, DELETE or REPLACE whose text would run code while planned:
// explain_runs_code_refusal, after one listing of planned_code_query on the pool. Other texts pass
// without a statement.
boost::asio::awaitable<Result<void>> refuse_explain_that_runs_code(const Pool &pool, std::string_view sql);

// "EXPLAIN FORMAT=JSON " and the text as given, on a connection of the pool; the server's refusal
// (a function that writes, inside the read-only transaction, included), a reply without a row and a
// first column that is not a JSON text are the call's error.
Task<records::ExplainResult> explain_query(const Pool &pool, std::string sql);

}  // namespace morvex::db::mysql_common

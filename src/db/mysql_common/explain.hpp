// The plan of a statement on MySQL and MariaDB, read from EXPLAIN FORMAT=JSON. Invariant: the
// statement is only planned, never run: the text follows the fixed "EXPLAIN FORMAT=JSON ", after
// which neither server accepts ANALYZE, and the client never lets the server read a second
// statement from one text. What the server evaluates while it plans (a derived table holding a
// function that writes) never commits: the plan is read inside a transaction that is never
// committed, on a session closed afterwards, and that transaction is read-only unless the statement
// itself changes data (whose plan a read-only transaction refuses).
#pragma once

#include <string>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

// "EXPLAIN FORMAT=JSON " and the text as given, on a connection of the pool; the server's refusal
// (a function that writes, inside the read-only transaction, included), a reply without a row and a
// first column that is not a JSON text are the call's error.
Task<records::ExplainResult> explain_query(const Pool &pool, std::string sql);

}  // namespace morvex::db::mysql_common

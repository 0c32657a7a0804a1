// The plan of a statement on MySQL and MariaDB, read from EXPLAIN FORMAT=JSON. Invariant: the
// statement is only planned, never run: the text follows the fixed "EXPLAIN FORMAT=JSON ", after
// which neither server accepts ANALYZE, and the client never lets the server read a second
// statement from one text.
#pragma once

#include <string>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

// "EXPLAIN FORMAT=JSON " and the text as given, on a connection of the pool; the server's refusal,
// a reply without a row and a first column that is not a JSON text are the call's error.
Task<records::ExplainResult> explain_query(const Pool &pool, std::string sql);

}  // namespace morvex::db::mysql_common

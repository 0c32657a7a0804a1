// The statement check of both PostgreSQL-protocol drivers: the server parses and analyses the text
// as an unnamed prepared statement and describes it. Invariant: the statement is never executed;
// a refusal or a failure to reach the server is the answer, never the call's error.
#pragma once

#include <optional>
#include <string>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::pg_common {

// None when the server accepts the text as given. Otherwise its primary message with the position
// it names (1-based characters; none for a position inside a query the server made itself),
// "Empty query" for a text of blanks only, or the client's error text when no connection answered.
// Never fails.
Task<std::optional<records::ValidationError>> validate_query(const Pool &pool, std::string sql);

}  // namespace morvex::db::pg_common

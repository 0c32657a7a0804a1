// PostgreSQL's plan of a statement, read from the server's JSON plan format. Invariant: the
// statement is only planned, never run: the options hold no ANALYZE, and it goes over the extended
// protocol, on which the server refuses a text of more than one statement. What planning itself
// runs (immutable functions folded) happens in a read-only transaction that is rolled back, on a
// connection the session check then clears for the pool.
#pragma once

#include <string>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::postgres {

// "EXPLAIN (FORMAT JSON) " and the text as given, on a connection of the pool; the server's
// refusal (a syntax error, an empty text, several statements, a write such as nextval that
// planning would run) is the call's error.
Task<records::ExplainResult> explain_query(const pg_common::Pool &pool, std::string sql);

}  // namespace morvex::db::postgres

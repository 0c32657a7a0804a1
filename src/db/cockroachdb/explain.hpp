// CockroachDB's plan of a statement: the lines of its text plan under one fixed node. Invariant:
// the statement is only planned, never run: a text that would turn "EXPLAIN <text>" into EXPLAIN
// ANALYZE (it begins, after blanks and comments, with ANALYZE, ANALYSE, EXPLAIN or "(") is refused
// before anything is sent, and the rest goes over the extended protocol, one statement at most.
#pragma once

#include <string>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::cockroachdb {

// "EXPLAIN " and the text as given, on a connection of the pool; the server's refusal is the
// call's error.
Task<records::ExplainResult> explain_query(const pg_common::Pool &pool, std::string sql);

}  // namespace morvex::db::cockroachdb

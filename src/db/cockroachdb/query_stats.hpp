// CockroachDB's statement statistics: it has no pg_stat_statements, so the answer is a fixed
// explanation. Invariant: nothing is sent to the server and the call never fails.
#pragma once

#include "db/driver.hpp"

namespace morvex::db::cockroachdb {

Task<records::QueryStats> get_query_stats();

}  // namespace morvex::db::cockroachdb

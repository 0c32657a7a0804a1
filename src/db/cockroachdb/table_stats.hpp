// The statistics CockroachDB can give of a table: its name and row estimate from the pg_class it
// emulates; it has no sizes, maintenance times or tuple counts to read.
// Invariant: only ordinary tables are found; schema and table reach the server only as bound
// parameters, compared exactly.
#pragma once

#include <string>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"
#include "records/server_results.hpp"

namespace morvex::db::cockroachdb {

// Sizes "N/A", maintenance fields null; table_not_found_error when the schema has no such table.
Task<records::TableStats> get_table_stats(const pg_common::Pool &pool, const std::string &schema,
                                          const std::string &table);

}  // namespace morvex::db::cockroachdb

// The statistics of one PostgreSQL table, materialized view or partitioned table: its row estimate,
// sizes and maintenance state, summed over the leaf partitions that hold its rows.
// Invariant: two round trips however many partitions there are (the lookup, then one aggregate
// over every leaf); schema and table reach the server only as bound parameters, compared exactly.
#pragma once

#include <string>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"
#include "records/server_results.hpp"

namespace morvex::db::postgres {

// Fails with table_not_found_error when the schema holds no ordinary table, partitioned table or
// materialized view of that name.
Task<records::TableStats> get_table_stats(const pg_common::Pool &pool, const std::string &schema,
                                          const std::string &table);

}  // namespace morvex::db::postgres

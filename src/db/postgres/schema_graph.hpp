// PostgreSQL's schema graph: tables with their partitions and sizes, columns read from
// PostgreSQL's own catalog, and foreign keys. Invariant: three queries per call, all on `pool`.
#pragma once

#include <string>
#include <vector>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::postgres {

Task<std::vector<records::SchemaGraphTable>> get_schema_graph(const pg_common::Pool &pool, const std::string &schema);

}  // namespace morvex::db::postgres

// CockroachDB's schema graph: tables without the partitioning and sizes its catalog cannot answer,
// visible columns from information_schema, and foreign keys. Invariant: three queries per call,
// all on `pool`.
#pragma once

#include <string>
#include <vector>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::cockroachdb {

Task<std::vector<records::SchemaGraphTable>> get_schema_graph(const pg_common::Pool &pool, const std::string &schema);

}  // namespace morvex::db::cockroachdb

// The tables and views of one schema with a row estimate and, on PostgreSQL, each table's total
// size, its inheritance parent and its partitioning (strategy, bound text, default partition).
// Invariant: the schema reaches the server only as the bound parameter $1.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/pool.hpp"
#include "records/catalog_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

// In table-name order; a schema that does not exist gives an empty list. `with_partitions` reads
// the size and partitioning columns, which CockroachDB's catalog cannot answer.
boost::asio::awaitable<Result<std::vector<records::TableInfo>>> list_tables(const Pool &pool, const std::string &schema,
                                                                            bool with_partitions);

// One row of each listing; `schema` is the one asked for.
Result<records::TableInfo> table_info_from_row(const Rows &rows, int row, const std::string &schema);
Result<records::TableInfo> table_info_with_partitions_from_row(const Rows &rows, int row, const std::string &schema);

}  // namespace morvex::db::pg_common

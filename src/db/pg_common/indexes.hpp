// The indexes of one table with their key columns, uniqueness and access method, the same on
// PostgreSQL and CockroachDB. Invariant: schema and table reach the server only as the bound
// parameters $1 and $2.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/pool.hpp"
#include "records/catalog_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

// In index-name order. An index whose key is made of expressions only has no column to list and
// is left out; a table that does not exist gives an empty list.
boost::asio::awaitable<Result<std::vector<records::IndexInfo>>> list_indexes(const Pool &pool,
                                                                             const std::string &schema,
                                                                             const std::string &table);

Result<records::IndexInfo> index_info_from_row(const Rows &rows, int row);

}  // namespace morvex::db::pg_common

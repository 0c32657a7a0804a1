// The columns of PostgreSQL tables, read from the system catalog (pg_attribute and its
// neighbours) rather than information_schema, which hides columns the user may only read.
// Invariant: schema and table reach the server only as the bound parameters $1 and $2.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/pool.hpp"
#include "db/schema_graph.hpp"
#include "records/catalog_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::postgres {

// In column-number order; a table that does not exist gives an empty list.
boost::asio::awaitable<Result<std::vector<records::ColumnInfo>>> list_columns(const pg_common::Pool &pool,
                                                                              const std::string &schema,
                                                                              const std::string &table);
// Every table of the schema at once, each table's columns in column-number order.
boost::asio::awaitable<Result<SchemaColumnMap>> list_schema_columns(const pg_common::Pool &pool,
                                                                    const std::string &schema);

Result<records::ColumnInfo> column_info_from_row(const pg_common::Rows &rows, int row);

}  // namespace morvex::db::postgres

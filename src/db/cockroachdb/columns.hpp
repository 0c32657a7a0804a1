// The columns of CockroachDB tables, read from information_schema.columns without the hidden
// ones (the implicit row id). Invariant: schema and table reach the server only as the bound
// parameters $1 and $2.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/pool.hpp"
#include "db/schema_graph.hpp"
#include "records/catalog_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cockroachdb {

// In ordinal order; a table that does not exist gives an empty list.
boost::asio::awaitable<Result<std::vector<records::ColumnInfo>>> list_columns(const pg_common::Pool &pool,
                                                                              const std::string &schema,
                                                                              const std::string &table);
// Every table of the schema at once, each table's columns in ordinal order.
boost::asio::awaitable<Result<SchemaColumnMap>> list_schema_columns(const pg_common::Pool &pool,
                                                                    const std::string &schema);

Result<records::ColumnInfo> column_info_from_row(const pg_common::Rows &rows, int row);

}  // namespace morvex::db::cockroachdb

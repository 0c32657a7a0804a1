// The foreign keys a table holds and those that point at it, the same on PostgreSQL and
// CockroachDB, one record per pair of referencing and referenced column in key order, the
// actions as words ("NO ACTION", "CASCADE" ...). Invariant: schema and table reach the server
// only as the bound parameters $1 and $2.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/pool.hpp"
#include "db/schema_graph.hpp"
#include "records/catalog_results.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

// In constraint-name order, each key's columns in key order. A key that the server copied onto
// the table's partitions because the referenced table is partitioned is listed once.
boost::asio::awaitable<Result<std::vector<records::ForeignKeyInfo>>> list_foreign_keys(const Pool &pool,
                                                                                       const std::string &schema,
                                                                                       const std::string &table);
// The same for every table of the schema, keyed by the name of the table that holds the keys.
boost::asio::awaitable<Result<SchemaForeignKeyMap>> list_schema_foreign_keys(const Pool &pool,
                                                                             const std::string &schema);
// Every key of any schema whose referenced table is schema.table, ordered by the referencing
// schema, table and constraint name.
boost::asio::awaitable<Result<std::vector<records::ReferencedByInfo>>> list_referenced_by(const Pool &pool,
                                                                                          const std::string &schema,
                                                                                          const std::string &table);

Result<records::ForeignKeyInfo> foreign_key_info_from_row(const Rows &rows, int row);
Result<records::ReferencedByInfo> referenced_by_info_from_row(const Rows &rows, int row);

}  // namespace morvex::db::pg_common

// The rows of system_schema.columns of one table, which the catalog and the table-grid saves read.
#pragma once

#include <string>
#include <vector>

#include "db/cassandra/catalog.hpp"
#include "db/cassandra/cql/session.hpp"
#include "db/driver.hpp"

namespace morvex::db::cassandra {

// Rows that do not read as the expected types are passed over; the rebuilt DDL needs the
// clustering order too, the others do not ask for it.
Task<std::vector<SchemaColumn>> schema_columns(cql::CqlSession &session, const std::string &keyspace,
                                               const std::string &table, bool with_clustering_order);

}  // namespace morvex::db::cassandra

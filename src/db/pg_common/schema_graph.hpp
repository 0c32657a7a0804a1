// The schema graph of the PostgreSQL-protocol drivers: three schema-wide listings (tables, columns,
// foreign keys) run at once on one pool, then joined by table name.
// Invariant: exactly three queries however many tables the schema has; the first listing to fail
// decides the error, and the other two are abandoned and have ended before the call returns.
#pragma once

#include <string>
#include <vector>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"
#include "db/schema_graph.hpp"

namespace morvex::db::pg_common {

// How a driver kind lists the columns of every table of a schema.
using SchemaColumnListing = Task<SchemaColumnMap> (*)(const Pool &pool, const std::string &schema);

// What the two kinds list differently.
struct SchemaGraphListings {
    bool tables_with_partitions;
    SchemaColumnListing columns;
};

Task<std::vector<records::SchemaGraphTable>> schema_graph(const Pool &pool, const std::string &schema,
                                                          SchemaGraphListings listings);

}  // namespace morvex::db::pg_common

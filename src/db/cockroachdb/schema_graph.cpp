/*
 * Delegates to the shared graph reader with partitions switched off and this engine's
 * list_schema_columns passed in as the column source.
 */
#include "db/cockroachdb/schema_graph.hpp"

#include "db/cockroachdb/columns.hpp"
#include "db/pg_common/schema_graph.hpp"

namespace morvex::db::cockroachdb {

Task<std::vector<records::SchemaGraphTable>> get_schema_graph(const pg_common::Pool &pool, const std::string &schema) {
    return pg_common::schema_graph(pool, schema, {.tables_with_partitions = false, .columns = &list_schema_columns});
}

}  // namespace morvex::db::cockroachdb

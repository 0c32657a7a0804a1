/*
 * Hands the work to the shared graph builder, choosing tables with partitions and PostgreSQL's
 * list_schema_columns as the column reader.
 */
#include "db/postgres/schema_graph.hpp"

#include "db/pg_common/schema_graph.hpp"
#include "db/postgres/columns.hpp"

namespace morvex::db::postgres {

Task<std::vector<records::SchemaGraphTable>> get_schema_graph(const pg_common::Pool &pool, const std::string &schema) {
    return pg_common::schema_graph(pool, schema, {.tables_with_partitions = true, .columns = &list_schema_columns});
}

}  // namespace morvex::db::postgres

// PostgresDriver's columns and schema graph, read from PostgreSQL's own catalog on the pool of the
// database the caller names. Invariant: the other listings are the shared frame's.
#include "db/postgres/columns.hpp"
#include "db/postgres/driver.hpp"
#include "db/postgres/schema_graph.hpp"

namespace morvex::db::postgres {

Task<std::vector<records::ColumnInfo>> PostgresDriver::list_columns(const std::string &database,
                                                                    const std::string &schema,
                                                                    const std::string &table) {
    return on_database(
        database, [schema, table](const pg_common::Pool &pool) { return postgres::list_columns(pool, schema, table); });
}

Task<std::vector<records::SchemaGraphTable>> PostgresDriver::get_schema_graph(const std::string &database,
                                                                              const std::string &schema) {
    return on_database(database,
                       [schema](const pg_common::Pool &pool) { return postgres::get_schema_graph(pool, schema); });
}

}  // namespace morvex::db::postgres

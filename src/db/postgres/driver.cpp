// PostgresDriver's own bodies: the connection, and the operations PostgreSQL answers from its own
// catalog and plan format, each on the pool of the database the caller names.
#include "db/postgres/driver.hpp"

#include "db/postgres/columns.hpp"
#include "db/postgres/explain.hpp"
#include "db/postgres/schema_graph.hpp"
#include "db/postgres/table_stats.hpp"

namespace morvex::db::postgres {

Task<SharedDriver> PostgresDriver::connect(const records::ConnectionConfig &config) {
    return pg_common::connect_driver<PostgresDriver>(postgres_kind, config);
}

std::string postgres_url(const records::ConnectionConfig &config, std::string_view database) {
    return pg_common::connection_url(config, database, pg_common::sslmode_for(config, postgres_kind.without_tls));
}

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

Task<records::ExplainResult> PostgresDriver::explain_query(const std::string &database, const std::string &sql) {
    return on_database(database, [sql](const pg_common::Pool &pool) { return postgres::explain_query(pool, sql); });
}

Task<records::TableStats> PostgresDriver::get_table_stats(const std::string &database, const std::string &schema,
                                                          const std::string &table) {
    return on_database(database, [schema, table](const pg_common::Pool &pool) {
        return postgres::get_table_stats(pool, schema, table);
    });
}

}  // namespace morvex::db::postgres

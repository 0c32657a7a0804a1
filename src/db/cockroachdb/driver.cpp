#include "db/cockroachdb/driver.hpp"

#include "db/cockroachdb/activity.hpp"
#include "db/cockroachdb/columns.hpp"
#include "db/cockroachdb/config.hpp"
#include "db/cockroachdb/explain.hpp"
#include "db/cockroachdb/query_stats.hpp"
#include "db/cockroachdb/roles.hpp"
#include "db/cockroachdb/schema_graph.hpp"
#include "db/cockroachdb/table_stats.hpp"
#include "db/cockroachdb/triggers.hpp"
#include "db/pg_common/catalog_tables.hpp"
#include "db/pg_common/stats.hpp"

namespace morvex::db::cockroachdb {

Task<SharedDriver> CockroachDbDriver::connect(const records::ConnectionConfig &config) {
    return pg_common::connect_driver<CockroachDbDriver>(cockroach_kind, config);
}

Task<std::vector<records::SchemaGraphTable>> CockroachDbDriver::get_schema_graph(const std::string &database,
                                                                                 const std::string &schema) {
    return on_database(database,
                       [schema](const pg_common::Pool &pool) { return cockroachdb::get_schema_graph(pool, schema); });
}

Task<std::vector<records::TriggerInfo>> CockroachDbDriver::list_triggers(const std::string &, const std::string &,
                                                                         const std::string &) {
    return cockroachdb::list_triggers();
}

Task<records::ExplainResult> CockroachDbDriver::explain_query(const std::string &database, const std::string &sql) {
    return on_database(database, [sql](const pg_common::Pool &pool) { return cockroachdb::explain_query(pool, sql); });
}

std::string cockroach_url(const records::ConnectionConfig &config, std::string_view database) {
    return pg_common::connection_url(config, database, pg_common::sslmode_for(config, cockroach_kind.without_tls));
}

Task<std::vector<records::TableInfo>> CockroachDbDriver::list_tables(const std::string &database,
                                                                     const std::string &schema) {
    return on_database(database,
                       [schema](const pg_common::Pool &pool) { return pg_common::list_tables(pool, schema, false); });
}

Task<std::vector<records::ColumnInfo>> CockroachDbDriver::list_columns(const std::string &database,
                                                                       const std::string &schema,
                                                                       const std::string &table) {
    return on_database(database, [schema, table](const pg_common::Pool &pool) {
        return cockroachdb::list_columns(pool, schema, table);
    });
}

Task<std::vector<records::SessionInfo>> CockroachDbDriver::get_server_activity() {
    return cockroachdb::get_server_activity(monitoring_pool());
}

Task<void> CockroachDbDriver::cancel_query(const records::CancelQueryRequest &request) {
    return cockroachdb::cancel_session_statements(monitoring_pool(), request.pid);
}

Task<std::vector<records::ServerSetting>> CockroachDbDriver::get_server_config() {
    return cockroachdb::get_server_config(monitoring_pool());
}

Task<records::QueryStats> CockroachDbDriver::get_query_stats() { return cockroachdb::get_query_stats(); }

Task<records::DatabaseStats> CockroachDbDriver::get_database_stats() {
    return pg_common::database_snapshot(monitoring_pool(), pg_common::DatabaseCounters::Zero);
}

Task<records::TableStats> CockroachDbDriver::get_table_stats(const std::string &database, const std::string &schema,
                                                             const std::string &table) {
    return on_database(database, [schema, table](const pg_common::Pool &pool) {
        return cockroachdb::get_table_stats(pool, schema, table);
    });
}

Task<void> CockroachDbDriver::create_role(const records::CreateRoleRequest &request) {
    return cockroachdb::create_role(main_pool(), request);
}

Task<void> CockroachDbDriver::alter_role(const records::AlterRoleRequest &request) {
    return cockroachdb::alter_role(main_pool(), request);
}

}  // namespace morvex::db::cockroachdb

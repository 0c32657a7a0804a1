// CockroachDbDriver's catalog listings where CockroachDB differs from PostgreSQL, each on the pool of
// the database the caller names. Invariant: the other listings are the shared frame's.
#include "db/cockroachdb/columns.hpp"
#include "db/cockroachdb/driver.hpp"
#include "db/cockroachdb/schema_graph.hpp"
#include "db/cockroachdb/triggers.hpp"
#include "db/pg_common/catalog_tables.hpp"

namespace morvex::db::cockroachdb {

// Takes the pool from on_database, as the table and column listings below do, so the statement
// runs in the database the caller names.
Task<std::vector<records::SchemaGraphTable>> CockroachDbDriver::get_schema_graph(const std::string &database,
                                                                                 const std::string &schema) {
    // The lambda copies `schema` because the work may run after the caller's string is gone.
    return on_database(database,
                       [schema](const pg_common::Pool &pool) { return cockroachdb::get_schema_graph(pool, schema); });
}

// The arguments are unnamed because the answer depends on none of them; no pool is asked for, so
// even an unknown database name gives no error.
Task<std::vector<records::TriggerInfo>> CockroachDbDriver::list_triggers(const std::string &, const std::string &,
                                                                         const std::string &) {
    return cockroachdb::list_triggers();
}

// Calls the shared pg_common listing directly, where the schema graph and the columns go through
// CockroachDB's own functions.
Task<std::vector<records::TableInfo>> CockroachDbDriver::list_tables(const std::string &database,
                                                                     const std::string &schema) {
    return on_database(database,
                       [schema](const pg_common::Pool &pool) { return pg_common::list_tables(pool, schema, false); });
}

Task<std::vector<records::ColumnInfo>> CockroachDbDriver::list_columns(const std::string &database,
                                                                       const std::string &schema,
                                                                       const std::string &table) {
    // cockroachdb::list_columns is a coroutine that takes both names by reference, so the copies
    // held in this lambda must stay alive until its task ends.
    return on_database(database, [schema, table](const pg_common::Pool &pool) {
        return cockroachdb::list_columns(pool, schema, table);
    });
}

}  // namespace morvex::db::cockroachdb

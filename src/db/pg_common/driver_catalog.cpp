// The catalog listings of the shared frame, each on the pool of the database the caller names.
// Invariant: CockroachDB shares every body here except the tables and triggers, which it
// overrides; the columns and the schema graph are each kind's own.
#include "db/pg_common/catalog_tables.hpp"
#include "db/pg_common/driver.hpp"
#include "db/pg_common/foreign_keys.hpp"
#include "db/pg_common/indexes.hpp"
#include "db/pg_common/routines.hpp"

namespace morvex::db::pg_common {

Task<std::vector<records::TableInfo>> PgDriver::list_tables(const std::string &database, const std::string &schema) {
    return on_database(database, [schema](const Pool &pool) { return pg_common::list_tables(pool, schema, true); });
}

Task<std::vector<records::IndexInfo>> PgDriver::list_indexes(const std::string &database, const std::string &schema,
                                                             const std::string &table) {
    return on_database(database,
                       [schema, table](const Pool &pool) { return pg_common::list_indexes(pool, schema, table); });
}

Task<std::vector<records::ForeignKeyInfo>> PgDriver::list_foreign_keys(const std::string &database,
                                                                       const std::string &schema,
                                                                       const std::string &table) {
    return on_database(database,
                       [schema, table](const Pool &pool) { return pg_common::list_foreign_keys(pool, schema, table); });
}

Task<std::vector<records::ReferencedByInfo>> PgDriver::list_referenced_by(const std::string &database,
                                                                          const std::string &schema,
                                                                          const std::string &table) {
    return on_database(
        database, [schema, table](const Pool &pool) { return pg_common::list_referenced_by(pool, schema, table); });
}

Task<std::vector<records::FunctionInfo>> PgDriver::list_functions(const std::string &database,
                                                                  const std::string &schema) {
    return on_database(database, [schema](const Pool &pool) { return pg_common::list_functions(pool, schema); });
}

Task<std::vector<records::TriggerInfo>> PgDriver::list_triggers(const std::string &database, const std::string &schema,
                                                                const std::string &table) {
    return on_database(database,
                       [schema, table](const Pool &pool) { return pg_common::list_triggers(pool, schema, table); });
}

}  // namespace morvex::db::pg_common

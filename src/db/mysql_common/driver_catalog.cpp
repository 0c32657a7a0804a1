// The catalog operations of the MySQL, MariaDB and TiDB drivers: each the family's shared listing on
// the driver's own pool, with the operation's arguments unchanged. list_referenced_by and
// get_schema_graph keep the interface's defaults (an empty list; a graph built from these listings).
// Invariant: the three kinds list alike (TiDB, which has no routines or triggers, overrides those
// two); a flavour that must differ overrides in its own driver_catalog.cpp.
#include "db/mysql_common/catalog.hpp"
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/foreign_keys.hpp"
#include "db/mysql_common/indexes.hpp"
#include "db/mysql_common/routines.hpp"

namespace morvex::db::mysql_common {

Task<std::vector<records::DatabaseInfo>> MySqlFamilyDriver::list_databases() {
    co_return co_await mysql_common::list_databases(pool());
}

Task<std::vector<records::SchemaInfo>> MySqlFamilyDriver::list_schemas(const std::string &database) {
    co_return mysql_common::list_schemas(database);
}

Task<std::vector<records::TableInfo>> MySqlFamilyDriver::list_tables(const std::string &database,
                                                                     const std::string &schema) {
    co_return co_await mysql_common::list_tables(pool(), database, schema);
}

Task<std::vector<records::ColumnInfo>> MySqlFamilyDriver::list_columns(const std::string &database,
                                                                       const std::string &schema,
                                                                       const std::string &table) {
    co_return co_await mysql_common::list_columns(pool(), database, schema, table);
}

Task<std::vector<records::IndexInfo>> MySqlFamilyDriver::list_indexes(const std::string &database,
                                                                      const std::string &schema,
                                                                      const std::string &table) {
    co_return co_await mysql_common::list_indexes(pool(), database, schema, table);
}

Task<std::vector<records::ForeignKeyInfo>> MySqlFamilyDriver::list_foreign_keys(const std::string &database,
                                                                                const std::string &schema,
                                                                                const std::string &table) {
    co_return co_await mysql_common::list_foreign_keys(pool(), database, schema, table);
}

Task<std::vector<records::FunctionInfo>> MySqlFamilyDriver::list_functions(const std::string &database,
                                                                           const std::string &) {
    return mysql_common::list_functions(pool_, database);
}

Task<std::vector<records::TriggerInfo>> MySqlFamilyDriver::list_triggers(const std::string &database,
                                                                         const std::string &,
                                                                         const std::string &table) {
    return mysql_common::list_triggers(pool_, database, table);
}

}  // namespace morvex::db::mysql_common

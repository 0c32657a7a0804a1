// The DDL operations of the MySQL, MariaDB and TiDB drivers: each the family's shared body on the
// driver's own pool. The schema argument is not passed on: a database is its own schema.
// Invariant: the three kinds send the same statements; where servers differ, the bodies decide from
// the server's version text.
#include "db/mysql_common/alter_table.hpp"
#include "db/mysql_common/ddl_text.hpp"
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/table_ddl.hpp"

namespace morvex::db::mysql_common {

Task<std::string> MySqlFamilyDriver::get_ddl(const std::string &database, const std::string &,
                                             const std::string &object_name, const std::string &object_type) {
    co_return co_await mysql_common::get_ddl(pool(), database, object_name, object_type);
}

Task<void> MySqlFamilyDriver::create_table(const std::string &database, const std::string &,
                                           const std::string &table_name,
                                           const std::vector<records::ColumnDefinition> &columns) {
    co_return co_await mysql_common::create_table(pool(), database, table_name, columns);
}

Task<void> MySqlFamilyDriver::alter_table(const std::string &database, const std::string &,
                                          const std::string &table_name,
                                          const std::vector<records::AlterTableOperation> &operations) {
    co_return co_await mysql_common::alter_table(pool(), database, table_name, operations);
}

Task<void> MySqlFamilyDriver::drop_object(const std::string &database, const std::string &,
                                          const std::string &object_name, const std::string &object_type) {
    co_return co_await mysql_common::drop_object(pool(), database, object_name, object_type);
}

Task<void> MySqlFamilyDriver::truncate_table(const std::string &database, const std::string &,
                                             const std::string &table_name) {
    co_return co_await mysql_common::truncate_table(pool(), database, table_name);
}

}  // namespace morvex::db::mysql_common

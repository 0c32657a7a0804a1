// MySqlFamilyDriver's writes of user data (the grid's change set, the row import): the bodies the
// three kinds share, on the driver's pool. Invariant: each body hands the request on unchanged, so
// the three kinds write alike.
#include "db/mysql_common/changes.hpp"
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/import.hpp"

namespace morvex::db::mysql_common {

Task<void> MySqlFamilyDriver::apply_changes(const records::DataChanges &changes) {
    return mysql_common::apply_changes(pool_, changes);
}

Task<std::uint64_t> MySqlFamilyDriver::import_data(const std::string &database, const std::string &schema,
                                                   const std::string &table, const std::vector<std::string> &columns,
                                                   const records::ImportRows &rows) {
    return mysql_common::import_data(pool_, database, schema, table, columns, rows);
}

}  // namespace morvex::db::mysql_common

// MySqlFamilyDriver's row import, the body the three kinds share, on the driver's pool. Invariant:
// the request goes on unchanged, so the three kinds import alike.
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/import.hpp"

namespace morvex::db::mysql_common {

Task<std::uint64_t> MySqlFamilyDriver::import_data(const std::string &database, const std::string &schema,
                                                   const std::string &table, const std::vector<std::string> &columns,
                                                   const records::ImportRows &rows) {
    return mysql_common::import_data(pool_, database, schema, table, columns, rows);
}

}  // namespace morvex::db::mysql_common

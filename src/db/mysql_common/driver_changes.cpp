// MySqlFamilyDriver's write of the grid's change set: the body the three kinds share, on the
// driver's pool. Invariant: the body hands the request on unchanged, so the three kinds write alike.
#include "db/mysql_common/changes.hpp"
#include "db/mysql_common/driver.hpp"

namespace morvex::db::mysql_common {

Task<void> MySqlFamilyDriver::apply_changes(const records::DataChanges &changes) {
    return mysql_common::apply_changes(pool_, changes);
}

}  // namespace morvex::db::mysql_common

// PgDriver's write of the grid's change set: the pool of the requested database, then the body
// both kinds share. Invariant: the pool comes first, so its
// failure is reported before anything about the data.
#include "db/pg_common/changes.hpp"
#include "db/pg_common/driver.hpp"

namespace morvex::db::pg_common {

Task<void> PgDriver::apply_changes(const records::DataChanges &changes) {
    return on_database(changes.database,
                       [changes](const Pool &pool) { return pg_common::apply_changes(pool, changes); });
}

}  // namespace morvex::db::pg_common

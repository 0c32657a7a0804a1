// SqliteDriver's saves of a grid's change set, on one pooled connection whose lock waiting the save
// borrows. Invariant: the save runs whole on that connection's worker.
#include "db/sqlite/driver.hpp"

#include <sqlite3.h>

#include "db/sqlite/changes.hpp"

namespace morvex::db::sqlite {

Task<void> SqliteDriver::apply_changes(const records::DataChanges &changes) {
    auto lease = co_await pool_.acquire();
    if (!lease) co_return std::move(lease).error();
    auto connection = std::move(lease).value();
    // The call borrows the connection's lock wait: run() resumes only after it has returned.
    auto apply = [changes, &lock_wait = connection->lock_wait()](sqlite3 *db) {
        return sqlite::apply_changes(db, lock_wait, changes);
    };
    co_return co_await connection->run(std::move(apply));
}

}  // namespace morvex::db::sqlite

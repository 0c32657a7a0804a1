// MssqlDriver's save of a change set: the column types and trigger events read first, then the
// whole batch in one request under one hold of the client lock.
#include <utility>

#include "db/mssql/batch.hpp"
#include "db/mssql/changes.hpp"
#include "db/mssql/driver.hpp"

namespace morvex::db::mssql {

Task<void> MssqlDriver::apply_changes(const records::DataChanges &changes) {
    // Without the listing every literal is built untyped and every column counts as comparable.
    ColumnTypes types;
    if (auto columns = co_await list_columns(changes.database, changes.schema, changes.table)) {
        types = mssql_column_types(*columns);
    }
    // Without the trigger events no trigger guard is written; the row guards still hold.
    TriggerEvents events;
    if (!changes.updates.empty() || !changes.deletes.empty()) {
        auto triggers = co_await query(
            mssql_instead_of_triggers_query(changes.database, changes.schema, changes.table));
        if (triggers) events = mssql_trigger_events(*triggers);
    }
    auto batch = mssql_change_batch(changes, types, events);
    if (!batch) co_return std::move(batch).error();

    auto locked = co_await lock_client();
    if (!locked) co_return std::move(locked).error();
    // As sp_executesql's statement: its SET XACT_ABORT ON ends with the call instead of staying on
    // the shared session for the console scripts that follow.
    auto ran = co_await locked->client().run_executesql(std::move(*batch));
    if (!ran) {
        locked->drop_if_broken(ran.error());
        co_return std::move(ran).error().to_error();
    }
    co_return runtime::ok();
}

}  // namespace morvex::db::mssql

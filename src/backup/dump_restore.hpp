// Copying one PostgreSQL database into another: pg_dump into a custom-format archive in a private
// work directory, then pg_restore into the target, first as one transaction and, unless it could
// not connect, once more without. Every tool line and progress message goes out as a
// "dump-restore-log" event. Invariant: the work directory never outlives the command.
#pragma once

#include <string>

#include "db/pool_manager.hpp"
#include "records/backup_requests.hpp"
#include "runtime/event_emitter.hpp"

namespace morvex::backup {

// Answers one of the two success texts, or fails with the copy's error text.
db::Task<std::string> dump_and_restore(runtime::EventEmitter emit, db::PoolManager &pool,
                                       records::DumpRestoreRequest request);

}  // namespace morvex::backup

// The backup, restore and database copy commands; see backup.hpp. Invariant: the record is read
// whole before the body runs, and the body's text is the answer, success or failure, unchanged.
#include "commands/backup.hpp"

#include <string>
#include <utility>

#include "backup/backup.hpp"
#include "backup/dump_restore.hpp"
#include "backup/restore.hpp"
#include "dispatch/handler_frame.hpp"
#include "records/backup_requests.hpp"

namespace morvex::commands {

namespace {

namespace asio = boost::asio;

// Reads `request` as a Request and answers `body(state, pool, request)`'s text as one JSON string.
template <class Request, class Body>
asio::awaitable<dispatch::Answer> run_body(dispatch::CommandContext context, Body body) {
    auto pool = dispatch::require_state(context, context.state.pool, "pool");
    if (!pool) co_return std::move(pool).error();
    auto request = records::from_command<Request>(context.name, "request", context.payload);
    if (!request) co_return std::move(request).error();
    const auto keep_pool = context.state.pool;  // the body borrows it for the whole call
    auto running = body(context.state, **pool, std::move(request).value());
    co_return dispatch::to_answer(co_await std::move(running));
}

asio::awaitable<dispatch::Answer> backup_database(dispatch::CommandContext context) {
    return run_body<records::BackupRequest>(
        context, [](const dispatch::AppState &, db::PoolManager &pool, records::BackupRequest request) {
            return backup::backup_database(pool, std::move(request));
        });
}

asio::awaitable<dispatch::Answer> restore_database(dispatch::CommandContext context) {
    return run_body<records::RestoreRequest>(
        context, [](const dispatch::AppState &, db::PoolManager &pool, records::RestoreRequest request) {
            return backup::restore_database(pool, std::move(request));
        });
}

asio::awaitable<dispatch::Answer> dump_and_restore(dispatch::CommandContext context) {
    return run_body<records::DumpRestoreRequest>(
        context, [](const dispatch::AppState &state, db::PoolManager &pool, records::DumpRestoreRequest request) {
            return backup::dump_and_restore(state.emit, pool, std::move(request));
        });
}

}  // namespace

void register_backup_commands(dispatch::CommandTable &table) {
    table.insert_or_assign("backup_database", dispatch::CommandHandler(backup_database));
    table.insert_or_assign("restore_database", dispatch::CommandHandler(restore_database));
    table.insert_or_assign("dump_and_restore", dispatch::CommandHandler(dump_and_restore));
}

}  // namespace morvex::commands

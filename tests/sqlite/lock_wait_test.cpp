// A call on one SQLite connection that is interrupted while it waits for another connection's lock
// stops waiting, also where the engine itself would forget the interrupt, and its write never lands.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include <sqlite3.h>

#include "db/cancel.hpp"
#include "db/sqlite/connection.hpp"
#include "sqlite/engine_connection.hpp"
#include "sqlite/sqlite_test_support.hpp"

namespace morvex::db::sqlite {
namespace {

using namespace std::chrono_literals;

// The engine forgets an interrupt that arrives while no statement runs, as when the wait is for the
// schema that compiling needs: the interrupted call must stop waiting all the same.
TEST(SqliteLockWait, AnInterruptedCallStopsWaitingWhileItCompiles) {
    testing::ScratchDirectory scratch;
    const std::string path = scratch.file("data.db");
    testing::run_directly(path, "CREATE TABLE t (v TEXT)");
    runtime::Runtime runtime;
    auto target = open_target(path, "");
    ASSERT_TRUE(target.ok()) << target.message();
    auto connection = runtime::block_on(runtime, Connection::open(std::move(target).value()));
    ASSERT_TRUE(connection.ok()) << connection.message();
    testing::EngineConnection holder(path);
    holder.exec("BEGIN EXCLUSIVE");

    runtime::CancellationToken token;
    auto insert_late = [](sqlite3 *db) -> Result<void> {
        if (sqlite3_exec(db, "INSERT INTO t VALUES ('late')", nullptr, nullptr, nullptr) != SQLITE_OK) {
            return make_error(sqlite3_errmsg(db));
        }
        return runtime::ok();
    };
    auto running = std::async(std::launch::async, [&] {
        return runtime::block_on(runtime, race_with_cancel(token, (*connection)->run(insert_late)));
    });
    std::this_thread::sleep_for(300ms);
    token.cancel();
    // Long after the interrupt, well within the connection's 5 s busy timeout.
    std::this_thread::sleep_for(1s);
    holder.exec("COMMIT");
    EXPECT_FALSE(running.get().ok());
    connection->reset();
    EXPECT_EQ(holder.count("t"), 0) << "the interrupted insert took the lock after all";
}

}  // namespace
}  // namespace morvex::db::sqlite

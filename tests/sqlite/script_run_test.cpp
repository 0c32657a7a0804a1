// The runner and the pool over real SQLite connections, in pools small or short-lived enough that
// the next acquisition shows what became of a connection: an abandoned statement's connection, and
// an in-memory database whose pooled connections have all been closed.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <utility>

#include <sqlite3.h>

#include "db/script_runner.hpp"
#include "db/sqlite/execute.hpp"
#include "db/sqlite/script_run.hpp"
#include "platform/program_run.hpp"
#include "sqlite/engine_connection.hpp"
#include "sqlite/sqlite_test_support.hpp"

namespace morvex::db::sqlite {
namespace {

using namespace std::chrono_literals;

// The first cell of `sql` run on `connection`.
Json first_cell(runtime::Runtime &runtime, Connection &connection, const std::string &sql) {
    auto run = [sql](sqlite3 *db) {
        return execute_statements(db, {sql}, runtime::CancellationToken{}, std::chrono::steady_clock::now());
    };
    auto result = runtime::block_on(runtime, connection.run(std::move(run)));
    EXPECT_TRUE(result.ok()) << result.message();
    return result.ok() && !result->rows.empty() ? records::json_of(result->rows[0][0]) : Json();
}

Pool pool_of(runtime::Runtime &runtime, const std::string &path, PoolSettings settings) {
    auto target = open_target(path, "");
    EXPECT_TRUE(target.ok());
    auto pool = runtime::block_on(runtime, open_pool(std::move(target).value(), settings));
    EXPECT_TRUE(pool.ok()) << pool.message();
    return std::move(pool).value();
}

// The busy time-out the connection's lock waiting uses (the engine reads 0 while that handler is in place).
int busy_timeout_of(runtime::Runtime &runtime, Connection &connection) {
    auto read = [&lock_wait = connection.lock_wait()](sqlite3 *) { return lock_wait.budget_ms(); };
    auto budget = runtime::block_on(runtime, connection.run(std::move(read)));
    EXPECT_TRUE(budget.ok()) << budget.message();
    return budget.ok() ? *budget : -1;
}

// A new database file in `scratch` with the table t (a).
std::string database_with_table(testing::ScratchDirectory &scratch) {
    std::string path = scratch.file("data.db");
    testing::run_directly(path, "CREATE TABLE t (a)");
    return path;
}

// A database file with the table t (a), and a pool of one connection on it.
class SqliteScriptRunTest : public ::testing::Test {
protected:
    testing::ScratchDirectory scratch_;
    const std::string path_ = database_with_table(scratch_);
    runtime::Runtime runtime_;
    Pool pool_ = pool_of(runtime_, path_, {1, 30s, 1800s, 1800s});
};

// A run abandoned at once (no cancel rounds) while its statement waits for a lock, with no token
// watched inside the statement: the run answers that the statement may still be running, and the
// interrupt alone ends the wait. The pool's only connection (with its temporary table and its long
// busy timeout) is closed and a fresh one handed out while the lock is still held, and the insert
// never lands once the lock goes.
TEST_F(SqliteScriptRunTest, AnAbandonedStatementStopsWaitingForItsLockAndItsConnectionIsClosed) {
    testing::EngineConnection locker(path_);
    locker.exec("BEGIN IMMEDIATE");

    runtime::CancellationToken token;
    const CancelRounds abandon_at_once{0, 0s, 0s};
    auto running = std::async(std::launch::async, [&] {
        return runtime::block_on(runtime_, run_script_cancellable(ScriptRun(std::nullopt), pool_,
                                                                  "CREATE TEMP TABLE marker (a); PRAGMA busy_timeout "
                                                                  "= 20000; INSERT INTO t VALUES (1)",
                                                                  token, abandon_at_once));
    });
    std::this_thread::sleep_for(300ms);
    token.cancel();
    EXPECT_EQ(running.get().message(), statement_not_stopped_message) << "the run did not wait for the statement";

    auto next = std::async(std::launch::async, [&] { return runtime::block_on(runtime_, pool_.acquire()); });
    ASSERT_EQ(next.wait_for(5s), std::future_status::ready) << "the abandoned statement still waits for the lock";
    auto acquired = next.get();
    ASSERT_TRUE(acquired.ok()) << acquired.message();
    EXPECT_EQ(first_cell(runtime_, **acquired, "SELECT count(*) FROM temp.sqlite_schema"), 0);
    EXPECT_EQ(busy_timeout_of(runtime_, **acquired), busy_timeout_ms);
    locker.exec("COMMIT");
    EXPECT_EQ(locker.count("t"), 0) << "the abandoned insert took the lock after all";
}

// The commit hook fires once the engine has decided to commit, when an interrupt can no longer
// stop the statement: a cancel that arrives there comes too late.
int cancel_at_commit(void *token) {
    static_cast<runtime::CancellationToken *>(token)->cancel();
    return 0;
}

// A write that commits before the cancel takes effect has happened: the run answers its result,
// and the sqlite3 client finds the row.
TEST_F(SqliteScriptRunTest, AWriteThatCommittedBeforeTheCancelAnswersItsResult) {
    runtime::CancellationToken late;
    {
        auto lease = runtime::block_on(runtime_, pool_.acquire());
        ASSERT_TRUE(lease.ok()) << lease.message();
        auto hook = [&late](sqlite3 *db) { sqlite3_commit_hook(db, cancel_at_commit, &late); };
        ASSERT_TRUE(runtime::block_on(runtime_, (*lease)->run(std::move(hook))).ok());
    }
    auto committed = runtime::block_on(
        runtime_, run_script_cancellable(ScriptRun(late), pool_, "INSERT INTO t VALUES (1)", late));
    ASSERT_TRUE(committed.ok()) << committed.message();
    EXPECT_TRUE(late.is_cancelled());
    EXPECT_EQ(committed->rows_affected, 1u);
    const auto rows = morvex::testing::run_program({"sqlite3", path_, "SELECT group_concat(a) FROM t"});
    EXPECT_EQ(rows.exit_status, 0) << rows.output;
    EXPECT_EQ(rows.output, "1\n");
}

// Idle and aged pooled connections are closed by the pool; the anchor keeps the data.
TEST(SqliteMemoryPool, TheDatabaseOutlivesEveryPooledConnection) {
    runtime::Runtime runtime;
    auto pool = pool_of(runtime, ":memory:", {4, 30s, 10ms, 10ms});
    {
        auto lease = runtime::block_on(runtime, pool.acquire());
        ASSERT_TRUE(lease.ok());
        first_cell(runtime, **lease, "CREATE TABLE keep (a)");
        first_cell(runtime, **lease, "INSERT INTO keep VALUES (1), (2), (3)");
    }
    std::this_thread::sleep_for(100ms);
    auto lease = runtime::block_on(runtime, pool.acquire());
    ASSERT_TRUE(lease.ok());
    EXPECT_EQ(first_cell(runtime, **lease, "SELECT count(*) FROM keep"), 3);
}

// Each connection is used by its own worker thread only, so it runs in the engine's multi-thread
// mode: no connection mutex taken and released around every column read.
TEST(SqliteConnection, TakesNoEngineMutex) {
    testing::ScratchDirectory scratch;
    const std::string path = scratch.file("data.db");
    testing::run_directly(path, "CREATE TABLE t (a)");
    runtime::Runtime runtime;
    for (const auto &[database, options] :
         {std::pair{path, ""}, std::pair{path, "?cache=shared"}, std::pair{std::string(":memory:"), ""}}) {
        SCOPED_TRACE(database + options);
        auto target = open_target(database, options);
        ASSERT_TRUE(target.ok()) << target.message();
        auto connection = runtime::block_on(runtime, Connection::open(std::move(target).value()));
        ASSERT_TRUE(connection.ok()) << connection.message();
        auto mutex_free = [](sqlite3 *db) { return sqlite3_db_mutex(db) == nullptr; };
        const auto checked = runtime::block_on(runtime, (*connection)->run(std::move(mutex_free)));
        ASSERT_TRUE(checked.ok()) << checked.message();
        EXPECT_TRUE(*checked);
    }
}

}  // namespace
}  // namespace morvex::db::sqlite

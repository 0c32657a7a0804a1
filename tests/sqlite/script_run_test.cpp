// The pool over real SQLite connections, short-lived enough that the next acquisition shows what
// became of a connection: an in-memory database whose pooled connections have all been closed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/sqlite/execute.hpp"
#include "db/sqlite/pool.hpp"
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
    return result.ok() && !result->rows.empty() ? result->rows[0][0] : Json();
}

Pool pool_of(runtime::Runtime &runtime, const std::string &path, PoolSettings settings) {
    auto target = open_target(path, "");
    EXPECT_TRUE(target.ok());
    auto pool = runtime::block_on(runtime, open_pool(std::move(target).value(), settings));
    EXPECT_TRUE(pool.ok()) << pool.message();
    return std::move(pool).value();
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

}  // namespace
}  // namespace morvex::db::sqlite

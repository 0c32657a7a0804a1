// PostgreSQL through an SSH tunnel of the pool manager, against the real test servers: connect,
// a large result, a cancelled statement, the stored configuration and the connection test; and
// what an idle tunnel costs the process.
#include <gtest/gtest.h>

#include <future>

#include <fmt/format.h>

#include "db/pool_manager.hpp"
#include "runtime/cancellation_token.hpp"
#include "tunnel_fixture.hpp"

namespace morvex::db::testing {
namespace {

using namespace std::chrono_literals;

class TunnelPoolTest : public TunnelFixture {
protected:
    void SetUp() override {
        TunnelFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        MORVEX_REQUIRE_PG_SERVER();
    }

    // The PostgreSQL test server, reached through the SSH server (which sees it on loopback too).
    records::ConnectionConfig pg_config() const {
        const auto pg = *morvex::testing::pg_server();
        auto settings = config(pg.port);
        settings.id = "through-ssh";
        settings.db_type = records::DbType::Postgres;
        settings.host = pg.host;
        settings.user = pg.user;
        settings.password = pg.password;
        settings.database = pg.database;
        return settings;
    }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    PoolManager pool_;
};

TEST_F(TunnelPoolTest, PostgresThroughTheTunnelQueriesCancelsAndKeepsTheUsersAddress) {
    const auto settings = pg_config();
    const auto tested = run(pool_.test_connection(settings));
    ASSERT_TRUE(tested) << tested.message();
    EXPECT_TRUE(*tested);

    auto connected = run(pool_.connect(settings));
    ASSERT_TRUE(connected) << connected.message();
    const auto stored = run(pool_.get_config(settings.id));
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, settings) << "the user's host and port are kept, not the tunnel's";
    auto driver = run(pool_.get_driver(settings.id));
    ASSERT_TRUE(driver) << driver.message();

    auto many = run((*driver)->execute_query("", "SELECT g, repeat('x', 40) FROM generate_series(1, 60000) AS g"));
    ASSERT_TRUE(many) << many.message();
    EXPECT_EQ(many->total_rows.value_or(many->rows.size()), 60000u);

    runtime::CancellationToken token;
    auto sleeping = std::async(std::launch::async, [&] {
        return run((*driver)->execute_query_cancellable("", "SELECT pg_sleep(30)", token));
    });
    EXPECT_EQ(sleeping.wait_for(1s), std::future_status::timeout);
    token.cancel();
    ASSERT_EQ(sleeping.wait_for(20s), std::future_status::ready) << "the cancel went through the tunnel";
    EXPECT_FALSE(sleeping.get());

    auto after = run((*driver)->execute_query("", "SELECT 'still here'"));
    ASSERT_TRUE(after) << after.message();
    EXPECT_EQ(after->rows.size(), 1u);
    run(pool_.disconnect(settings.id));
}

// An idle tunnel waits for its socket, its relays' sockets and its keepalive only: with two pooled
// sessions idle, with none (SQLite keeps the tunnel it was given but never uses it), and with
// sessions the server has closed, the process stays near zero.
TEST_F(TunnelPoolTest, AnIdleTunnelCostsNoProcessorTime) {
    auto settings = pg_config();
    ASSERT_TRUE(run(pool_.connect(settings)));
    auto driver = run(pool_.get_driver(settings.id));
    ASSERT_TRUE(driver) << driver.message();
    // Two statements at once make the pool open its second session.
    const std::string backend = "SELECT pg_backend_pid()::text, pg_sleep(0.5)";
    auto first = std::async(std::launch::async, [&] { return run((*driver)->execute_query("", backend)); });
    auto second = run((*driver)->execute_query("", backend));
    auto first_done = first.get();
    ASSERT_TRUE(second) << second.message();
    ASSERT_TRUE(first_done) << first_done.message();
    const std::string pids = fmt::format("{},{}", first_done->rows[0][0].text(), second->rows[0][0].text());
    EXPECT_LT(share_of_one_core_over(10s), 0.02) << "two idle PostgreSQL sessions";

    // The server ends both sessions: the other one first, then the one that asks (whose statement
    // may fail for it).
    const auto end_both = fmt::format(
        "SELECT pg_terminate_backend(pid) FROM unnest(ARRAY[{}]) AS pid ORDER BY pid = pg_backend_pid()", pids);
    static_cast<void>(run((*driver)->execute_query("", end_both)));
    EXPECT_LT(share_of_one_core_over(10s), 0.02) << "sessions the server closed";
    run(pool_.disconnect(settings.id));

    morvex::testing::TempDir directory;
    auto sqlite = config(1);
    sqlite.id = "sqlite-with-ssh";
    sqlite.db_type = records::DbType::Sqlite;
    sqlite.database = (directory.path() / "idle.db").string();
    morvex::testing::write_bytes(sqlite.database, "");
    auto connected = run(pool_.connect(sqlite));
    ASSERT_TRUE(connected) << connected.message();
    EXPECT_LT(share_of_one_core_over(10s), 0.02) << "an SQLite connection with SSH on";
    run(pool_.disconnect(sqlite.id));
}

}  // namespace
}  // namespace morvex::db::testing

// The monitoring views and the session cancel while console runs hold every connection of the main
// pool, against the real server: each view answers, and the cancel stops one of those runs, long
// before any of them ends. CockroachDB's views that a PostgreSQL server can answer are shown the same
// way.
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pg/monitoring_fixture.hpp"
#include "support/cancel_request.hpp"

namespace morvex::db::pg_common {
namespace {

using morvex::testing::cancel_request;
using testing::MonitoringTest;

// Far above what a view takes on a loaded machine, far below the runs' 30 s.
constexpr auto answer_bound = std::chrono::seconds(5);

template <class T>
std::string answer_of(const Result<T> &result) {
    return result ? "answered" : result.message();
}

class BusyPoolTest : public MonitoringTest {
protected:
    void TearDown() override {
        end_runs();
        MonitoringTest::TearDown();
    }

    // Starts as many console runs of `statement` as the main pool has connections and waits until
    // the server runs every one.
    void hold_every_connection(DatabaseDriver &driver, const std::string &statement) {
        holding_ = statement;
        for (std::size_t run = 0; run < main_pool_settings.max_connections; ++run)
            runs_.push_back(std::async(std::launch::async, [this, &driver, statement] {
                return this->run(driver.execute_query(database_, statement));
            }));
        ASSERT_TRUE(await_running(main_pool_settings.max_connections)) << "the runs never all started";
    }

    // Waits until the server runs the held statement on `sessions` sessions.
    bool await_running(std::size_t sessions) {
        const auto expected = std::to_string(sessions);
        for (int i = 0; i < 2000 && sessions_running() != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return sessions_running() == expected;
    }

    std::string sessions_running() {
        return value("SELECT count(*) FROM pg_stat_activity WHERE state = 'active' AND query = '" + holding_ + "'");
    }

    // Signals the runs still going from the test's own session and waits for them.
    void end_runs() {
        if (!runs_.empty() && own_)
            (void)value("SELECT count(pg_cancel_backend(pid)) FROM pg_stat_activity WHERE query = '" + holding_ + "'");
        for (auto &running : runs_) running.wait();
        runs_.clear();
    }

    std::string holding_;
    std::vector<std::future<Result<records::QueryResult>>> runs_;
};

TEST_F(BusyPoolTest, TheViewsAndTheCancelAnswerWhileConsoleRunsHoldEveryConnection) {
    for (const auto &kind : kinds) {
        SCOPED_TRACE(kind.label);
        const bool postgres = kind.type == records::DbType::Postgres;
        auto &driver = driver_on(kind.type, database_);
        const std::string holding = std::string("SELECT pg_sleep(30) AS held_by_") + kind.label;
        ASSERT_NO_FATAL_FAILURE(hold_every_connection(driver, holding));

        struct View {
            const char *label;
            std::function<std::string()> read;
        };
        // CockroachDB's sessions, settings and cancel use statements of its own.
        std::vector<View> views{{"locks", [&] { return answer_of(run(driver.get_locks())); }},
                                {"database statistics", [&] { return answer_of(run(driver.get_database_stats())); }},
                                {"query statistics", [&] { return answer_of(run(driver.get_query_stats())); }}};
        if (postgres) {
            views.push_back({"activity", [&] { return answer_of(run(driver.get_server_activity())); }});
            views.push_back({"settings", [&] { return answer_of(run(driver.get_server_config())); }});
        }
        for (const auto &view : views) {
            SCOPED_TRACE(view.label);
            const auto asked = std::chrono::steady_clock::now();
            EXPECT_EQ(view.read(), "answered");
            EXPECT_LT(std::chrono::steady_clock::now() - asked, answer_bound);
        }
        if (postgres) {
            const auto pid = value("SELECT pid FROM pg_stat_activity WHERE state = 'active' AND query = '" + holding +
                                   "' LIMIT 1");
            const auto start = value("SELECT query_start::text FROM pg_stat_activity WHERE pid = " + pid);
            const auto asked = std::chrono::steady_clock::now();
            EXPECT_EQ(answer_of(run(driver.cancel_query(cancel_request(pid, start)))), "answered");
            EXPECT_LT(std::chrono::steady_clock::now() - asked, answer_bound);
            EXPECT_TRUE(await_running(main_pool_settings.max_connections - 1)) << "the chosen run ended";
        }
        end_runs();
    }
}

}  // namespace
}  // namespace morvex::db::pg_common

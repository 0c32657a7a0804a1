// The monitoring views and the session cancel while console runs hold every connection of the
// driver's pool, against the real MariaDB: each view answers, and the cancel stops one of those runs,
// long before any of them ends. The MySQL kind's shared views and plain cancel are shown the same way.
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "db/mysql_common/pool.hpp"
#include "mysql/monitoring_fixture.hpp"
#include "runtime/cancellation_token.hpp"
#include "support/cancel_request.hpp"

namespace morvex::db::mysql_common {
namespace {

using morvex::testing::cancel_request;
using testing::MonitoringTest;

// Far above what a view takes on a loaded machine, far below the runs' 30 s.
constexpr auto answer_bound = std::chrono::seconds(5);
constexpr const char *interrupted = "error returned from database: 1317 (70100): Query execution was interrupted";

template <class T>
std::string answer_of(const Result<T> &result) {
    return result ? "answered" : result.error().message;
}

class BusyPoolTest : public MonitoringTest {
protected:
    void TearDown() override {
        for (auto &token : tokens_) token.cancel();
        for (auto &running : runs_)
            if (running.valid()) running.wait();
        MonitoringTest::TearDown();
    }

    // Starts as many console runs of `statement` as the pool has connections and waits until the
    // server runs every one.
    void hold_every_connection(DatabaseDriver &driver, const std::string &statement) {
        tokens_.resize(mysql_pool_settings.max_connections);
        for (auto &token : tokens_)
            runs_.push_back(std::async(std::launch::async, [this, &driver, &statement, &token] {
                return run(driver.execute_query_cancellable(database_, statement, token));
            }));
        ASSERT_TRUE(await_running(statement, mysql_pool_settings.max_connections)) << "the runs never all started";
    }

    // Waits until the server runs `statement` on `sessions` sessions.
    bool await_running(const std::string &statement, std::size_t sessions) {
        const auto running = "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = " +
                             mysql_string_literal(statement, Backslashes::escape);
        const auto expected = std::to_string(sessions);
        for (int i = 0; i < 2000 && value(running) != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return value(running) == expected;
    }

    // Ends the runs still going and counts those the server's kill had stopped. The server lists a
    // killed run as ended before its console has read the kill's error, so the first run to answer
    // is awaited before the others' tokens are cancelled (a cancel would win over that error).
    std::size_t runs_interrupted() {
        const auto deadline = std::chrono::steady_clock::now() + answer_bound;
        const auto one_answered = [this] {
            for (auto &running : runs_)
                if (running.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
            return false;
        };
        while (!one_answered() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (auto &token : tokens_) token.cancel();
        std::size_t count = 0;
        for (auto &running : runs_) {
            const auto ended = running.get();
            if (!ended && ended.error().message == interrupted) ++count;
        }
        tokens_.clear();
        runs_.clear();
        return count;
    }

    // A session that runs `statement`, as the driver lists it.
    std::optional<records::SessionInfo> listed_run_of(DatabaseDriver &driver, const std::string &statement) {
        auto sessions = run(driver.get_server_activity());
        if (!sessions) return std::nullopt;
        for (const auto &session : *sessions)
            if (session.query == statement) return session;
        return std::nullopt;
    }

    std::vector<runtime::CancellationToken> tokens_;
    std::vector<std::future<Result<records::QueryResult>>> runs_;
};

TEST_F(BusyPoolTest, TheViewsAndTheCancelAnswerWhileConsoleRunsHoldEveryConnection) {
    struct Kind {
        const char *label;
        records::DbType type;
        bool all_views;  // the MySQL kind's locks read a table MariaDB lacks
    };
    for (const auto &kind :
         {Kind{"MariaDB", records::DbType::MariaDb, true}, Kind{"MySQL", records::DbType::MySql, false}}) {
        SCOPED_TRACE(kind.label);
        const auto driver = this->driver(kind.type);
        const std::string holding = "SELECT SLEEP(30) AS held_by_" + std::string(kind.label);
        ASSERT_NO_FATAL_FAILURE(hold_every_connection(*driver, holding));

        struct View {
            const char *label;
            std::function<std::string()> read;
        };
        std::vector<View> views{{"activity", [&] { return answer_of(run(driver->get_server_activity())); }},
                                {"settings", [&] { return answer_of(run(driver->get_server_config())); }},
                                {"database statistics", [&] { return answer_of(run(driver->get_database_stats())); }}};
        if (kind.all_views) {
            views.push_back({"locks", [&] { return answer_of(run(driver->get_locks())); }});
            // The plain test server runs without the Performance Schema: the answer says so.
            views.push_back({"query statistics", [&] {
                                 auto stats = run(driver->get_query_stats());
                                 return stats || stats.error().message.find("performance_schema is OFF") ==
                                                     std::string::npos
                                            ? answer_of(stats)
                                            : "answered";
                             }});
        }
        for (const auto &view : views) {
            SCOPED_TRACE(view.label);
            const auto asked = std::chrono::steady_clock::now();
            EXPECT_EQ(view.read(), "answered");
            EXPECT_LT(std::chrono::steady_clock::now() - asked, answer_bound);
        }

        const auto chosen = listed_run_of(*driver, holding);
        ASSERT_TRUE(chosen.has_value()) << "the runs are listed";
        const auto asked = std::chrono::steady_clock::now();
        const auto cancelled = run(
            driver->cancel_query(cancel_request(chosen->pid, chosen->query_start, chosen->query_id)));
        EXPECT_EQ(answer_of(cancelled), "answered");
        EXPECT_LT(std::chrono::steady_clock::now() - asked, answer_bound);
        EXPECT_TRUE(await_running(holding, mysql_pool_settings.max_connections - 1)) << "the chosen run ended";
        EXPECT_EQ(runs_interrupted(), 1u)
            << "the chosen run was stopped by the server's kill, the others by their console";
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common

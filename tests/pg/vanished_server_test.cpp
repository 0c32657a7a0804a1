// A server that vanishes while a call waits for its answer (the network cut, not the connection
// closed), through a relay that can cut its lines silently: the keepalive probes notice it, the call
// answers with an error instead of waiting for ever, and the pool's only slot serves the next call.
// The probes' timings are shortened here through the keywords libpq is given.
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <thread>

#include <fmt/format.h>

#include "db/pg_common/paging.hpp"
#include "db/pg_common/script_run.hpp"
#include "mysql/dead_peer_relay.hpp"
#include "pg/pg_test_support.hpp"
#include "pg/psql_oracle.hpp"

namespace morvex::db::pg_common {
namespace {

using namespace std::chrono_literals;
using testing::PgTest;

// The shipped keepalive keywords with timings of seconds instead of a minute.
ConnectParams with_quick_probes(ConnectParams params) {
    const std::pair<const char *, const char *> quick[] = {
        {"keepalives_idle", "1"},
        {"keepalives_interval", "1"},
        {"keepalives_count", "2"},
        {"tcp_user_timeout", "3000"},
    };
    for (const auto &[keyword, value] : quick) {
        auto shipped = std::find_if(params.keywords.begin(), params.keywords.end(),
                                    [keyword = keyword](const auto &pair) { return pair.first == keyword; });
        EXPECT_NE(shipped, params.keywords.end()) << keyword;
        if (shipped != params.keywords.end()) shipped->second = value;
    }
    return params;
}

class VanishedServerTest : public PgTest {
protected:
    // The backend that runs a statement holding `marker`, as psql sees it; "" when none came.
    std::string backend_running(const std::string &marker) {
        for (int i = 0; i < 400; ++i) {
            std::string pid = testing::psql_in(server_, server_.database,
                                               "SELECT pid FROM pg_stat_activity WHERE state = 'active' AND pid <> "
                                               "pg_backend_pid() AND strpos(query, :'statement') > 0;",
                                               marker);
            if (!pid.empty()) return pid.substr(0, pid.find('\n'));
            std::this_thread::sleep_for(25ms);
        }
        return "";
    }
};

TEST_F(VanishedServerTest, ACallInFlightWhenTheNetworkIsCutEndsWithAnErrorAndFreesItsPoolSlot) {
    if (!morvex::testing::DeadPeerRelay::can_cut()) GTEST_SKIP() << "cutting a line silently needs CAP_NET_ADMIN";
    morvex::testing::DeadPeerRelay relay(server_.port);
    auto relayed = config();
    relayed.port = relay.port();
    auto params = connect_params(relayed, server_.database, SslMode::Disable);
    ASSERT_TRUE(params.ok()) << params.message();
    auto pool = run(Pool::connect(PoolFamily{with_quick_probes(std::move(params).value())}, {1, 30s, 60s, 60s}));
    ASSERT_TRUE(pool.ok()) << pool.message();
    const auto backend_of_next_call = [&] {
        auto rows = run(query_on(*pool, "SELECT pg_backend_pid()::text AS pid"));
        return rows ? *rows->get<std::string>(0, "pid") : "error: " + rows.message();
    };

    runtime::CancellationToken token;
    auto slept = run(
        execute_script(*pool, "SELECT pg_sleep(4)", token, PgSessionKind::Postgres, PgSessionKind::Postgres));
    ASSERT_TRUE(slept.ok()) << "a live server answers the probes: " << slept.message();

    const std::string marker = fmt::format("cut_{}", ::getpid());
    const struct {
        const char *label;
        std::function<std::string()> call;
    } cases[] = {
        {"a script",
         [&] {
             auto answer = run(execute_script(*pool, fmt::format("SELECT pg_sleep(600) AS {}", marker), token,
                                              PgSessionKind::Postgres, PgSessionKind::Postgres));
             return answer ? std::string("answered") : answer.message();
         }},
        {"a page whose filter sleeps",
         [&] {
             auto page = run(fetch_rows_page(*pool, {}, "pg_catalog", "pg_database", 0, 5, {},
                                             fmt::format("pg_sleep(600) IS NOT NULL AND '{}' <> ''", marker), true,
                                             PgSessionKind::Postgres));
             return page ? std::string("answered") : page.message();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string before = backend_of_next_call();
        auto running = std::async(std::launch::async, c.call);
        const std::string backend = backend_running(marker);
        EXPECT_EQ(backend, before) << "never started";
        relay.cut();
        const bool answered = running.wait_for(90s) == std::future_status::ready;
        if (!answered) token.cancel();  // frees the test from a call that never notices the cut
        const std::string outcome = running.get();
        // The server still sleeps for a client it cannot reach.
        if (!backend.empty())
            testing::psql_in(server_, server_.database, "SELECT pg_terminate_backend(" + backend + ");");
        ASSERT_TRUE(answered) << "no answer 90 seconds after the cut";
        // On loopback the first probe meets the relay's forgotten port, which answers with a reset;
        // across a cut network the probes go unanswered and libpq reports the time-out instead.
        EXPECT_EQ(outcome, "error communicating with database: server closed the connection unexpectedly");
        EXPECT_NE(backend_of_next_call(), backend) << "the lost session was closed, and the slot opened another";
    }
}

}  // namespace
}  // namespace morvex::db::pg_common

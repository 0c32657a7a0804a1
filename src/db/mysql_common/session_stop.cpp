#include "db/mysql_common/session_stop.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "db/mysql_common/pool.hpp"
#include "runtime/detached_work.hpp"

namespace morvex::db::mysql_common {
namespace {

// A killed session leaves the server's list once its thread has noticed and rolled back.
constexpr int looks_for_the_session = 250;
constexpr auto between_looks = std::chrono::milliseconds(20);

// `job` on a session of its own, closed afterwards; its result, or `failed` when no session opened.
template <class Job>
boost::asio::awaitable<bool> on_own_session(ConnectParams params, Job job) {
    const PoolFamily family{std::move(params)};
    auto opening = family.open();
    auto opened = co_await std::move(opening);
    if (!opened) co_return false;
    auto session = std::move(opened).value();
    auto running = session->run(std::move(job));
    auto done = co_await std::move(running);
    co_await family.close(std::move(session));
    co_return done &&*done;
}

}  // namespace

boost::asio::awaitable<void> kill_query(ConnectParams params, std::uint64_t id) {
    auto kill = [sql = fmt::format("KILL QUERY {}", id)](Connection &connection) {
        return connection.execute(sql).ok();
    };
    auto killing = runtime::abandonable(on_own_session(std::move(params), std::move(kill)));
    (void)co_await std::move(killing);
}

boost::asio::awaitable<bool> kill_connection(ConnectParams params, std::uint64_t id) {
    auto kill = [id](Connection &connection) -> Result<bool> {
        // Refused when the session is gone already; the list below is the only word on that.
        (void)connection.execute(fmt::format("KILL CONNECTION {}", id));
        const auto listed = fmt::format("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = {}", id);
        for (int look = 0; look < looks_for_the_session; ++look) {
            auto count = connection.query_value(listed);
            if (!count) return std::move(count).error();
            if (*count == "0") return true;
            std::this_thread::sleep_for(between_looks);
        }
        return false;
    };
    auto killing = runtime::abandonable(on_own_session(std::move(params), std::move(kill)));
    co_return co_await std::move(killing);
}

}  // namespace morvex::db::mysql_common

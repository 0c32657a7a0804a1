/*
 * Gives a pool its sessions and runs single statements on them. A new session has its baseline
 * read before it is handed out; can_keep and is_alive then judge from its state whether it may go
 * on being used. query_on and execute_on each lease a session, send one call through Session::run
 * and hold the lease until the result is in.
 */
#include "db/mysql_common/pool.hpp"

#include "db/mysql_common/session_check.hpp"
#include "runtime/spawn_blocking.hpp"

namespace morvex::db::mysql_common {

boost::asio::awaitable<Result<std::unique_ptr<Session>>> PoolFamily::open() const {
    auto opening = Session::open(params);
    auto opened = co_await std::move(opening);
    if (!opened) co_return opened;
    // What the session check compares with later: the session before any user SQL ran on it.
    auto read_baseline = [](mysql_common::Connection &connection) {
        connection.keep_session_baseline(read_session_baseline(connection));
        return runtime::ok();
    };
    // The outcome of this call is dropped: a baseline that could not be read does not turn an
    // opened session into a failure.
    auto reading = (*opened)->run(std::move(read_baseline));
    (void)co_await std::move(reading);
    co_return opened;
}

bool PoolFamily::can_keep(const Session &session) const { return !session.broken() && !session.in_transaction(); }

boost::asio::awaitable<bool> PoolFamily::is_alive(Session &session) const {
    // A broken session is answered without sending a ping.
    if (session.broken()) co_return false;
    auto ping = [](mysql_common::Connection &connection) { return connection.ping(); };
    auto answered = co_await session.run(std::move(ping));
    co_return answered.ok();
}

boost::asio::awaitable<void> PoolFamily::close(std::unique_ptr<Session> session) const {
    // The closure owns the session and is mutable so that reset() destroys it inside the blocking
    // call, where its worker is joined.
    auto closing = [session = std::move(session)]() mutable { session.reset(); };
    co_await runtime::spawn_blocking(std::move(closing));
}

// The texts are taken by value, so they live in the coroutine's frame and outlast the wait in
// acquire().
boost::asio::awaitable<Result<Rows>> query_on(const Pool &pool, std::string sql, std::vector<std::string> text_params) {
    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    auto session = std::move(lease).value();
    auto querying = [&sql, &text_params](mysql_common::Connection &connection) {
        return connection.query(sql, text_params);
    };
    co_return co_await session->run(std::move(querying));
}

boost::asio::awaitable<Result<void>> execute_on(const Pool &pool, std::string sql) {
    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    auto session = std::move(lease).value();
    auto executing = [&sql](mysql_common::Connection &connection) { return connection.execute(sql); };
    co_return co_await session->run(std::move(executing));
}

}  // namespace morvex::db::mysql_common

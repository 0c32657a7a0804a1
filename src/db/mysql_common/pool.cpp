#include "db/mysql_common/pool.hpp"

#include "runtime/spawn_blocking.hpp"

namespace morvex::db::mysql_common {

boost::asio::awaitable<Result<std::unique_ptr<Session>>> PoolFamily::open() const { return Session::open(params); }

bool PoolFamily::can_keep(const Session &session) const { return !session.broken() && !session.in_transaction(); }

boost::asio::awaitable<bool> PoolFamily::is_alive(Session &session) const {
    if (session.broken()) co_return false;
    auto ping = [](mysql_common::Connection &connection) { return connection.ping(); };
    auto answered = co_await session.run(std::move(ping));
    co_return answered.ok();
}

boost::asio::awaitable<void> PoolFamily::close(std::unique_ptr<Session> session) const {
    auto closing = [session = std::move(session)]() mutable { session.reset(); };
    co_await runtime::spawn_blocking(std::move(closing));
}

boost::asio::awaitable<Result<Rows>> query_on(const Pool &pool, std::string sql, std::vector<std::string> text_params) {
    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    auto session = std::move(lease).value();
    auto querying = [&sql, &text_params](mysql_common::Connection &connection) { return connection.query(sql, text_params); };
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

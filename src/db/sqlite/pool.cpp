/*
 * Opens, checks and closes SQLite connections for ConnectionPool, with any in-memory anchor opened
 * ahead of the pool.
 */
#include "db/sqlite/pool.hpp"

#include "runtime/spawn_blocking.hpp"

namespace morvex::db::sqlite {

boost::asio::awaitable<Result<std::unique_ptr<Connection>>> PoolFamily::open() const {
    return Connection::open(target);
}

boost::asio::awaitable<bool> PoolFamily::is_alive(Connection &) const { co_return true; }

boost::asio::awaitable<void> PoolFamily::close(std::unique_ptr<Connection> connection) const {
    // The lambda takes over the connection so that its destructor runs in the blocking task; it is
    // mutable because reset changes the capture.
    auto closing = [connection = std::move(connection)]() mutable { connection.reset(); };
    co_await runtime::spawn_blocking(std::move(closing));
}

boost::asio::awaitable<Result<Pool>> open_pool(OpenTarget target, PoolSettings settings) {
    PoolFamily family{std::move(target), nullptr};
    if (family.target.in_memory) {
        auto anchor = co_await Connection::open(family.target);
        if (!anchor) co_return std::move(anchor).error();
        // Stored before the family is moved into the pool, which then holds the anchor.
        family.memory_anchor = std::move(anchor).value();
    }
    co_return co_await Pool::connect(std::move(family), settings);
}

}  // namespace morvex::db::sqlite

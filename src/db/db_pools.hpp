// DbPools: a driver's cache of per-database connection pools (at most 4, least recently used
// evicted), for the databases a request names beside the driver's default one.
// Invariant: the mutex guards only the map and its use stamps; it is never held while a pool's
// connection options are made, a pool is created or a pool is closed, so one unreachable database
// holds up no other request.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "db/connection_pool.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

inline constexpr std::size_t max_cached_database_pools = 4;

namespace detail {
template <ConnectionFamily F>
boost::asio::awaitable<void> close_then_release(ConnectionPool<F> pool) {
    co_await pool.close();
}
}  // namespace detail

// Closes the pool in a detached task on its own executor and returns at once; nobody waits for the
// close or hears how it went. Requests still holding the pool's connections go on using them.
template <ConnectionFamily F>
void close_pool_in_background(ConnectionPool<F> pool) {
    auto executor = pool.executor();
    boost::asio::co_spawn(executor, detail::close_then_release(std::move(pool)), boost::asio::detached);
}

template <ConnectionFamily F>
class DbPools {
public:
    using Pool = ConnectionPool<F>;
    // The connection options of the requested database's pool; fails with the client's
    // configuration error.
    using FamilyMaker = std::function<Result<F>()>;

    explicit DbPools(PoolSettings settings = database_pool_settings) : settings_(settings) {}

    // The pool of `database` (the name exactly as requested), creating it on a miss; `make_family`
    // is called only then. A failed creation stores nothing, so the next request tries again.
    boost::asio::awaitable<Result<Pool>> get_or_create(std::string database, FamilyMaker make_family) {
        {
            auto guard = co_await mutex_.lock();
            if (auto hit = take_cached(database)) co_return std::move(*hit);
        }
        auto options = make_family();
        if (!options) co_return std::move(options).error();
        auto created = co_await Pool::connect(std::move(options).value(), settings_);
        if (!created) co_return std::move(created).error();

        auto guard = co_await mutex_.lock();
        // Two requests may have created this pool at once; the first stored wins and the other
        // pool serves nobody.
        if (auto hit = take_cached(database)) {
            close_pool_in_background(std::move(created).value());
            co_return std::move(*hit);
        }
        pools_.insert_or_assign(database, Entry{created.value(), ++uses_});
        while (pools_.size() > max_cached_database_pools) evict_least_recent_other_than(database);
        co_return std::move(created).value();
    }

private:
    struct Entry {
        Pool pool;
        // A use stamp rather than a clock reading: strictly ordered, so recency never ties.
        std::uint64_t last_used;
    };

    // Under the mutex.
    std::optional<Pool> take_cached(const std::string &database) {
        const auto found = pools_.find(database);
        if (found == pools_.end()) return std::nullopt;
        found->second.last_used = ++uses_;
        return found->second.pool;
    }

    // Under the mutex; only starts the close.
    void evict_least_recent_other_than(const std::string &kept) {
        auto victim = pools_.end();
        for (auto entry = pools_.begin(); entry != pools_.end(); ++entry) {
            if (entry->first == kept) continue;
            if (victim == pools_.end() || entry->second.last_used < victim->second.last_used) victim = entry;
        }
        auto evicted = std::move(victim->second.pool);
        pools_.erase(victim);
        close_pool_in_background(std::move(evicted));
    }

    const PoolSettings settings_;
    runtime::AsyncMutex mutex_;
    std::map<std::string, Entry> pools_;
    std::uint64_t uses_ = 0;
};

}  // namespace morvex::db

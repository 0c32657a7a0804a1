// ConnectionPool: the bounded, lazy, first-come-first-served connection pool under every SQL driver,
// generic over a connection family (how to open, check and close one connection).
// Invariant: every slot is either idle or owned by exactly one PooledConnection (lent out, on its way
// to a waiter, being opened or checked), which gives it back however it ends.
#pragma once

#include <algorithm>
#include <cassert>
#include <chrono>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "runtime/cancellation_token.hpp"
#include "runtime/on_strand.hpp"
#include "runtime/race_with_token.hpp"
#include "runtime/result.hpp"
#include "runtime/waiter_queue.hpp"

namespace morvex::db {

// The interface recognises these two texts, so they are the pool's only own messages.
inline constexpr const char *pool_timed_out_message = "pool timed out while waiting for an open connection";
inline constexpr const char *pool_closed_message = "attempted to acquire a connection on a closed pool";

struct PoolSettings {
    std::size_t max_connections;
    // The longest an acquisition waits, opening a connection included.
    std::chrono::steady_clock::duration acquire_timeout;
    // An idle connection is closed after this long unused ...
    std::chrono::steady_clock::duration idle_timeout;
    // ... and any connection once it is this old, instead of being reused.
    std::chrono::steady_clock::duration max_lifetime;
};

inline constexpr PoolSettings main_pool_settings{4, std::chrono::seconds(30), std::chrono::seconds(1800),
                                                 std::chrono::seconds(1800)};
inline constexpr PoolSettings database_pool_settings{2, std::chrono::seconds(30), std::chrono::seconds(60),
                                                     std::chrono::seconds(1800)};
// The monitoring views and the session cancel of a connection read from a pool of their own beside
// the main one, which console runs and pages never take: the user can watch and stop the statements
// that hold every main connection. Its one connection opens on first use and closes when idle.
inline constexpr PoolSettings monitoring_pool_settings{1, std::chrono::seconds(30), std::chrono::seconds(60),
                                                       std::chrono::seconds(1800)};

// What a driver supplies for its connections. The three operations may run concurrently on
// different connections. `open` fails with the client's own message. Every operation must stop
// promptly when cancelled per operation (the pool abandons them at its deadline). `close` is the
// orderly close; a connection the pool merely drops must still release its handle in its destructor.
template <class F>
concept ConnectionFamily = requires(const F &family, typename F::Connection &connection,
                                    std::unique_ptr<typename F::Connection> owned) {
    { family.open() } -> std::same_as<boost::asio::awaitable<Result<std::unique_ptr<typename F::Connection>>>>;
    { family.is_alive(connection) } -> std::same_as<boost::asio::awaitable<bool>>;
    { family.close(std::move(owned)) } -> std::same_as<boost::asio::awaitable<void>>;
};

template <ConnectionFamily F>
class ConnectionPool;

namespace detail {
template <ConnectionFamily F>
class PoolState;
}  // namespace detail

// A connection lent by its pool. Dropping it returns the connection, or closes it when it was
// marked for closing (the pool may then open a replacement). Move-only.
template <ConnectionFamily F>
class PooledConnection {
public:
    using Connection = typename F::Connection;
    using Clock = std::chrono::steady_clock;

    PooledConnection() = default;
    PooledConnection(PooledConnection &&other) noexcept { take(other); }
    PooledConnection &operator=(PooledConnection &&other) noexcept {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    PooledConnection(const PooledConnection &) = delete;
    PooledConnection &operator=(const PooledConnection &) = delete;
    ~PooledConnection() { release(); }

    Connection &operator*() const { return *connection_; }
    Connection *operator->() const { return connection_.get(); }

    // The connection's state can no longer be trusted: close it instead of returning it.
    void mark_for_close() noexcept { close_ = true; }
    bool marked_for_close() const noexcept { return close_; }

private:
    friend class detail::PoolState<F>;

    // pool == null: the pool was closed. connection == null: a free slot, to be filled by opening.
    PooledConnection(std::shared_ptr<detail::PoolState<F>> pool, std::unique_ptr<Connection> connection,
                     Clock::time_point created, Clock::time_point idle_since)
        : pool_(std::move(pool)), connection_(std::move(connection)), created_(created), idle_since_(idle_since) {}

    void take(PooledConnection &other) noexcept {
        pool_ = std::move(other.pool_);
        connection_ = std::move(other.connection_);
        created_ = other.created_;
        idle_since_ = other.idle_since_;
        close_ = std::exchange(other.close_, false);
    }
    void release() noexcept {
        if (auto pool = std::move(pool_)) pool->give_back(std::move(connection_), created_, close_);
        close_ = false;
    }

    std::shared_ptr<detail::PoolState<F>> pool_;
    std::unique_ptr<Connection> connection_;
    Clock::time_point created_{};
    Clock::time_point idle_since_{};
    bool close_ = false;
};

namespace detail {

template <ConnectionFamily F>
class PoolState : public std::enable_shared_from_this<PoolState<F>> {
public:
    using Connection = typename F::Connection;
    using Clock = std::chrono::steady_clock;
    using Lease = PooledConnection<F>;

    PoolState(F family, PoolSettings settings, boost::asio::any_io_executor executor)
        : family_(std::move(family)), settings_(settings), executor_(std::move(executor)) {
        settings_.max_connections = std::max<std::size_t>(settings_.max_connections, 1);
    }

    const F &family() const noexcept { return family_; }
    const PoolSettings &settings() const noexcept { return settings_; }
    const boost::asio::any_io_executor &executor() const noexcept { return executor_; }

    // Completes with (success, lease): an idle connection, a free slot to open one in, or an empty
    // lease when the pool is closed; or with (operation_aborted, empty) when withdrawn while queued.
    template <class CompletionToken>
    auto async_take(CompletionToken &&token) {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, Lease)>(
            [](auto handler, std::shared_ptr<PoolState> self) { self->take(std::move(handler)); }, token,
            this->shared_from_this());
    }

    bool expired(const Lease &lease, Clock::time_point now) const {
        return now - lease.idle_since_ >= settings_.idle_timeout || now - lease.created_ >= settings_.max_lifetime;
    }

    bool is_closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // A lease whose connection failed its check or expired: closes that connection and gives the
    // slot another idle connection when there is one, else leaves it free for opening (or gives
    // it up when the pool has been closed meanwhile).
    Lease exchange_broken(Lease broken) {
        auto connection = std::move(broken.connection_);
        broken.pool_.reset();  // the slot is settled here
        std::unique_lock lock(mutex_);
        ++closing_;
        std::optional<Idle> other;
        const bool keep_slot = !closed_ && idle_.empty();
        if (!closed_ && !idle_.empty()) other = pop_idle();
        assert(open_ > idle_.size() && "the broken lease's slot is counted");
        if (!keep_slot) --open_;  // an idle connection brings its own slot
        lock.unlock();
        spawn_close(std::move(connection));
        if (other) return Lease(this->shared_from_this(), std::move(other->connection), other->created, other->since);
        if (keep_slot) return Lease(this->shared_from_this(), nullptr, {}, {});
        return Lease{};
    }

    void give_back(std::unique_ptr<Connection> connection, Clock::time_point created, bool close) noexcept {
        const auto now = Clock::now();
        std::unique_lock lock(mutex_);
        // Each slot comes back once, from the one lease holding it, so it is counted and not idle.
        assert(open_ > idle_.size() && "a slot returned that was not lent out");
        bool reusable = connection && !close && !closed_ && now - created < settings_.max_lifetime;
        // A family may refuse a connection whose state would hold server resources while it waits
        // idle (a session inside a transaction keeps its locks until its next user).
        if constexpr (requires { family_.can_keep(*connection); }) reusable = reusable && family_.can_keep(*connection);
        if (reusable && !waiters_.empty()) {
            auto next = waiters_.pop_front();
            lock.unlock();
            std::move(next)(boost::system::error_code{},
                            Lease(this->shared_from_this(), std::move(connection), created, now));
            return;
        }
        if (reusable) {
            push_idle(std::move(connection), created, now);
            return;
        }
        if (connection) ++closing_;
        auto next = free_slot();
        const bool drained = is_drained();
        lock.unlock();
        if (connection) spawn_close(std::move(connection));
        if (next) std::move (*next)(boost::system::error_code{}, Lease(this->shared_from_this(), nullptr, {}, {}));
        if (drained) drained_.cancel();
    }

    // Refuses every later and waiting acquisition and closes the idle connections; returns once
    // every connection, those still lent out included, has been given back and closed.
    static boost::asio::awaitable<void> close(std::shared_ptr<PoolState> self) {
        std::unique_lock lock(self->mutex_);
        self->closed_ = true;
        auto waiting = self->waiters_.take_all();
        std::vector<Idle> idle = std::move(self->idle_);
        self->idle_.clear();
        assert(self->open_ >= idle.size());
        self->open_ -= idle.size();
        self->closing_ += idle.size();
        const bool drained = self->is_drained();
        lock.unlock();
        for (auto &waiter : waiting) std::move(waiter)(boost::system::error_code{}, Lease{});
        for (auto &entry : idle) self->spawn_close(std::move(entry.connection));
        if (drained) self->drained_.cancel();
        co_await self->drained_.cancelled();
    }

    // One acquisition without its deadline: take a slot, then reuse its connection after a liveness
    // check or open a new one in it.
    static boost::asio::awaitable<Result<Lease>> acquire_untimed(std::shared_ptr<PoolState> pool) {
        auto lease = co_await pool->async_take(boost::asio::use_awaitable);
        for (;;) {
            if (!lease.pool_) co_return make_error(pool_closed_message);
            if (!lease.connection_) break;
            if (!pool->expired(lease, std::chrono::steady_clock::now())) {
                // Abandoned before the check starts, the connection is still sound and goes back as is.
                auto state = co_await boost::asio::this_coro::cancellation_state;
                if (state.cancelled() != boost::asio::cancellation_type::none)
                    throw boost::system::system_error(boost::asio::error::operation_aborted);
                // A check cut short leaves the connection in an unknown state.
                lease.close_ = true;
                const bool alive = co_await pool->family().is_alive(*lease.connection_);
                lease.close_ = false;
                if (alive) co_return std::move(lease);
            }
            lease = pool->exchange_broken(std::move(lease));
        }
        auto opened = co_await pool->family().open();
        if (!opened) co_return std::move(opened).error();
        lease.connection_ = std::move(opened).value();
        lease.created_ = lease.idle_since_ = std::chrono::steady_clock::now();
        if (pool->is_closed()) co_return make_error(pool_closed_message);  // the new connection closes with the lease
        co_return std::move(lease);
    }

    void withdraw(std::uint64_t ticket) {
        std::unique_lock lock(mutex_);
        auto waiter = waiters_.withdraw(ticket);
        lock.unlock();
        if (waiter) std::move (*waiter)(boost::system::error_code(boost::asio::error::operation_aborted), Lease{});
    }

private:
    struct Idle {
        std::unique_ptr<Connection> connection;
        Clock::time_point created;
        Clock::time_point since;
        std::uint64_t id = 0;
        std::unique_ptr<boost::asio::steady_timer> expiry;  // dropping it cancels the wait
    };

    template <class Handler>
    void take(Handler handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(mutex_);
        if (closed_) {
            lock.unlock();
            runtime::detail::complete_later(std::move(handler), boost::system::error_code{}, Lease{});
            return;
        }
        // Queued waiters come first: a newcomer never takes what a waiter is owed.
        if (waiters_.empty() && !idle_.empty()) {
            Idle entry = pop_idle();
            lock.unlock();
            runtime::detail::complete_later(
                std::move(handler), boost::system::error_code{},
                Lease(this->shared_from_this(), std::move(entry.connection), entry.created, entry.since));
            return;
        }
        if (waiters_.empty() && open_ < settings_.max_connections) {
            ++open_;
            assert(open_ <= settings_.max_connections);
            lock.unlock();
            runtime::detail::complete_later(std::move(handler), boost::system::error_code{},
                                            Lease(this->shared_from_this(), nullptr, {}, {}));
            return;
        }
        const auto ticket = waiters_.push(runtime::detail::park<boost::system::error_code, Lease>(std::move(handler)));
        runtime::detail::withdraw_on_cancel(slot, this->weak_from_this(), ticket);
    }

    // Under the mutex. The most recently returned connection goes out first, so the surplus idles out.
    Idle pop_idle() {
        Idle entry = std::move(idle_.back());
        idle_.pop_back();
        return entry;
    }

    // Under the mutex; waiters exist only while nothing is idle, so none is waiting here.
    void push_idle(std::unique_ptr<Connection> connection, Clock::time_point created, Clock::time_point now) {
        assert(waiters_.empty() && idle_.size() < open_);
        const auto id = next_idle_id_++;
        const auto until = std::min(now + settings_.idle_timeout, created + settings_.max_lifetime);
        auto expiry = std::make_unique<boost::asio::steady_timer>(executor_, until);
        expiry->async_wait([weak = this->weak_from_this(), id](boost::system::error_code error) {
            if (error) return;
            if (auto self = weak.lock()) self->expire(id);
        });
        idle_.push_back(Idle{std::move(connection), created, now, id, std::move(expiry)});
    }

    void expire(std::uint64_t id) {
        std::unique_lock lock(mutex_);
        const auto found = std::find_if(idle_.begin(), idle_.end(), [id](const Idle &entry) { return entry.id == id; });
        if (found == idle_.end()) return;  // handed out or closed meanwhile
        auto connection = std::move(found->connection);
        idle_.erase(found);
        ++closing_;
        auto next = free_slot();
        lock.unlock();
        spawn_close(std::move(connection));
        if (next) std::move (*next)(boost::system::error_code{}, Lease(this->shared_from_this(), nullptr, {}, {}));
    }

    // Under the mutex: a slot became free. The first waiter gets it to open a connection in;
    // without waiters the slot is given up.
    std::optional<runtime::detail::Completion<boost::system::error_code, Lease>> free_slot() {
        if (!closed_ && !waiters_.empty()) return waiters_.pop_front();
        assert(open_ > 0 && "a slot given up that was never taken");
        --open_;
        return std::nullopt;
    }

    bool is_drained() const { return closed_ && open_ == 0 && closing_ == 0; }

    void spawn_close(std::unique_ptr<Connection> connection) {
        boost::asio::co_spawn(executor_, close_one(this->shared_from_this(), std::move(connection)),
                              boost::asio::detached);
    }

    static boost::asio::awaitable<void> close_one(std::shared_ptr<PoolState> self,
                                                  std::unique_ptr<Connection> connection) {
        try {
            co_await self->family_.close(std::move(connection));
        } catch (...) {
            // A close that fails has still let go of its connection; only the count matters here.
        }
        std::unique_lock lock(self->mutex_);
        assert(self->closing_ > 0);
        --self->closing_;
        const bool drained = self->is_drained();
        lock.unlock();
        if (drained) self->drained_.cancel();
    }

    template <class>
    friend class runtime::detail::WithdrawOnCancel;

    const F family_;
    PoolSettings settings_;
    const boost::asio::any_io_executor executor_;

    std::mutex mutex_;
    std::vector<Idle> idle_;
    std::size_t open_ = 0;     // slots taken: idle, lent out, or being opened or checked
    std::size_t closing_ = 0;  // connections whose orderly close has not finished
    std::uint64_t next_idle_id_ = 0;
    bool closed_ = false;
    runtime::detail::WaiterQueue<runtime::detail::Completion<boost::system::error_code, Lease>> waiters_;
    runtime::CancellationToken drained_;  // fired once closed with nothing left open or closing
};

// Runs on a strand of its own, so the deadline's cancellation and the acquisition never touch one
// cancellation slot at once.
template <ConnectionFamily F>
boost::asio::awaitable<Result<PooledConnection<F>>> acquire_on_strand(std::shared_ptr<PoolState<F>> pool) {
    namespace asio = boost::asio;
    auto strand = co_await asio::this_coro::executor;
    asio::steady_timer deadline(strand, pool->settings().acquire_timeout);
    auto acquisition = runtime::detail::as_optional(PoolState<F>::acquire_untimed(std::move(pool)));
    auto [order, failure, acquired, deadline_error] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(strand, std::move(acquisition), asio::deferred),
                                                         deadline.async_wait(asio::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    // A connection that arrived wins even when the deadline passed in the same step.
    if (acquired) co_return std::move(*acquired);
    if (order[0] == 1 && !deadline_error) co_return make_error(pool_timed_out_message);
    std::rethrow_exception(failure);
}

}  // namespace detail

// A shared handle: copies work on the same pool. A pool whose last handle goes is released with its
// idle connections, without an orderly close.
template <ConnectionFamily F>
class ConnectionPool {
public:
    using Connection = typename F::Connection;

    // Creates the pool and opens its first connection, within the acquire time-out; fails with the
    // family's message (nothing stays open then).
    static boost::asio::awaitable<Result<ConnectionPool>> connect(F family, PoolSettings settings) {
        auto pool = create(std::move(family), settings, co_await boost::asio::this_coro::executor);
        auto first = co_await pool.acquire();
        if (!first) co_return std::move(first).error();
        co_return pool;
    }

    // Creates the pool without opening a connection: its first acquisition opens one.
    static ConnectionPool create(F family, PoolSettings settings, boost::asio::any_io_executor executor) {
        return ConnectionPool(std::make_shared<detail::PoolState<F>>(std::move(family), settings, std::move(executor)));
    }

    // Waits in arrival order; fails with the time-out or closed-pool message or the family's open
    // error. May be abandoned (cancelled per operation) at any point without losing a slot.
    boost::asio::awaitable<Result<PooledConnection<F>>> acquire() const {
        auto acquisition = detail::acquire_on_strand(state_);
        co_return co_await runtime::on_strand(std::move(acquisition));
    }

    // See PoolState::close. Other handles see the pool closed at once.
    boost::asio::awaitable<void> close() const { return detail::PoolState<F>::close(state_); }

    const boost::asio::any_io_executor &executor() const noexcept { return state_->executor(); }
    // How the pool opens its connections (to open one outside the pool the same way).
    const F &family() const noexcept { return state_->family(); }

    friend bool operator==(const ConnectionPool &, const ConnectionPool &) = default;

private:
    explicit ConnectionPool(std::shared_ptr<detail::PoolState<F>> state) : state_(std::move(state)) {}

    std::shared_ptr<detail::PoolState<F>> state_;
};

}  // namespace morvex::db

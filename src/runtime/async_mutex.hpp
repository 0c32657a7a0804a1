// AsyncMutex: mutual exclusion for coroutines. Waiting suspends the coroutine instead of a thread,
// and the lock is handed to waiters strictly in the order they asked for it.
// Invariant: ownership passes directly from the releasing guard to the oldest waiter; the mutex
// is never observed unlocked while someone is queued, so a newcomer cannot jump the queue.
#pragma once

#include "runtime/guard.hpp"
#include "runtime/waiter_queue.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <cassert>
#include <memory>
#include <mutex>
#include <optional>

namespace morvex::runtime {

namespace detail {

class MutexState;
using MutexGuard = Guard<MutexState, Exclusive>;

class MutexState : public std::enable_shared_from_this<MutexState> {
public:
    template <class Handler>
    void acquire(Handler handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(mutex_);
        if (!locked_) {
            locked_ = true;
            lock.unlock();
            complete_later(std::move(handler), boost::system::error_code{}, MutexGuard(shared_from_this()));
            return;
        }
        assert(locked_ && "a waiter queues only behind a holder");
        const auto ticket = waiters_.push(park<boost::system::error_code, MutexGuard>(std::move(handler)));
        withdraw_on_cancel(slot, weak_from_this(), ticket);
    }

    std::optional<MutexGuard> try_acquire();
    void release(Exclusive);
    void withdraw(std::uint64_t ticket);

private:
    std::mutex mutex_;
    bool locked_ = false;
    WaiterQueue<Completion<boost::system::error_code, MutexGuard>> waiters_;
};

}  // namespace detail

class AsyncMutex {
public:
    using Guard = detail::MutexGuard;

    AsyncMutex() : state_(std::make_shared<detail::MutexState>()) {}
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    // Completes with (success, owning guard) once the lock is ours, or (operation_aborted, empty
    // guard) when cancelled per operation while queued; a cancelled waiter leaves the queue.
    // The guard travels inside the completion, so a completion that is destroyed unrun (runtime
    // shutting down) still releases the lock.
    template <class CompletionToken>
    auto async_lock(CompletionToken &&token) {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, Guard)>(
            // By value, the call takes over the copy of the state that the operation holds, so a parked
            // waiter's frame does not keep the state, and through it itself, alive.
            // NOLINTNEXTLINE(performance-unnecessary-value-param)
            [](auto handler, std::shared_ptr<detail::MutexState> state) { state->acquire(std::move(handler)); }, token,
            state_);
    }

    boost::asio::awaitable<Guard> lock();

    // Never waits; also fails while others are queued, to keep their order.
    std::optional<Guard> try_lock() { return state_->try_acquire(); }

private:
    std::shared_ptr<detail::MutexState> state_;
};

}  // namespace morvex::runtime

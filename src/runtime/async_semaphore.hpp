// AsyncSemaphore: a fixed number of permits for coroutines. Waiting suspends the coroutine instead
// of a thread, and permits are handed to waiters strictly in the order they asked for them.
// Invariant: a released permit passes directly to the oldest waiter; no permit is free while
// someone is queued, so a newcomer cannot jump the queue.
#pragma once

#include "runtime/guard.hpp"
#include "runtime/waiter_queue.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

namespace morvex::runtime {

namespace detail {

class SemaphoreState;
using Permit = Guard<SemaphoreState, Exclusive>;

class SemaphoreState : public std::enable_shared_from_this<SemaphoreState> {
public:
    explicit SemaphoreState(std::size_t permits) : free_(permits) {}

    template <class Handler>
    void acquire(Handler handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(mutex_);
        if (free_ > 0) {
            --free_;
            lock.unlock();
            complete_later(std::move(handler), boost::system::error_code{}, Permit(shared_from_this()));
            return;
        }
        const auto ticket = waiters_.push(park<boost::system::error_code, Permit>(std::move(handler)));
        withdraw_on_cancel(slot, weak_from_this(), ticket);
    }

    std::optional<Permit> try_acquire();
    void release(Exclusive);
    void withdraw(std::uint64_t ticket);

private:
    std::mutex mutex_;
    std::size_t free_;
    WaiterQueue<Completion<boost::system::error_code, Permit>> waiters_;
};

}  // namespace detail

class AsyncSemaphore {
public:
    using Permit = detail::Permit;

    explicit AsyncSemaphore(std::size_t permits) : state_(std::make_shared<detail::SemaphoreState>(permits)) {}
    AsyncSemaphore(const AsyncSemaphore &) = delete;
    AsyncSemaphore &operator=(const AsyncSemaphore &) = delete;

    // Completes with (success, owning permit) once a permit is ours, or (operation_aborted, empty
    // permit) when cancelled per operation while queued; a cancelled waiter leaves the queue.
    // The permit travels inside the completion, so a completion that is destroyed unrun (runtime
    // shutting down) still gives it back.
    template <class CompletionToken>
    auto async_acquire(CompletionToken &&token) {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, Permit)>(
            // By value, the call takes over the copy of the state that the operation holds, so a parked
            // waiter's frame does not keep the state, and through it itself, alive.
            // NOLINTNEXTLINE(performance-unnecessary-value-param)
            [](auto handler, std::shared_ptr<detail::SemaphoreState> state) { state->acquire(std::move(handler)); },
            token, state_);
    }

    boost::asio::awaitable<Permit> acquire();

    // Never waits; also fails while others are queued, to keep their order.
    std::optional<Permit> try_acquire() { return state_->try_acquire(); }

private:
    std::shared_ptr<detail::SemaphoreState> state_;
};

}  // namespace morvex::runtime

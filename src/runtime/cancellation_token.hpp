// CancellationToken: a copyable handle to one shared "stop" flag that blocking code polls and
// coroutines await. Invariant: once cancelled it stays cancelled, and every waiter, registered
// before or after cancel(), completes exactly once.
#pragma once

#include "runtime/waiter_queue.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/system/error_code.hpp>

#include <atomic>
#include <memory>
#include <mutex>

namespace morvex::runtime {

namespace detail {

class TokenState : public std::enable_shared_from_this<TokenState> {
public:
    void cancel();
    bool is_cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    template <class Handler>
    void wait(Handler handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(mutex_);
        if (cancelled_.load(std::memory_order_relaxed)) {
            lock.unlock();
            complete_later(std::move(handler), boost::system::error_code{});
            return;
        }
        const auto ticket = waiters_.push(park<boost::system::error_code>(std::move(handler)));
        withdraw_on_cancel(slot, weak_from_this(), ticket);
    }

    void withdraw(std::uint64_t ticket);

private:
    std::mutex mutex_;
    std::atomic<bool> cancelled_{false};  // written under mutex_, read without it by pollers
    WaiterQueue<Completion<boost::system::error_code>> waiters_;
};

}  // namespace detail

class CancellationToken {
public:
    CancellationToken() : state_(std::make_shared<detail::TokenState>()) {}

    // Idempotent and callable from any thread; wakes every current waiter.
    void cancel() { state_->cancel(); }
    bool is_cancelled() const noexcept { return state_->is_cancelled(); }

    // Completes with success once the token is cancelled (at once if it already is), or with
    // operation_aborted when the wait itself is cancelled per operation; in that case the waiter
    // is removed, so racing this wait against other work leaves nothing behind. Signature
    // void(error_code), usable with deferred as a member of a parallel_group.
    template <class CompletionToken>
    auto async_wait(CompletionToken &&token) const {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code)>(
            // By value, the call takes over the copy of the state that the operation holds, so a parked
            // waiter's frame does not keep the state, and through it itself, alive.
            // NOLINTNEXTLINE(performance-unnecessary-value-param)
            [](auto handler, std::shared_ptr<detail::TokenState> state) { state->wait(std::move(handler)); }, token,
            state_);
    }

    // The coroutine form of async_wait; throws system_error(operation_aborted) if the awaiting
    // coroutine is cancelled first.
    boost::asio::awaitable<void> cancelled() const;

private:
    std::shared_ptr<detail::TokenState> state_;
};

}  // namespace morvex::runtime

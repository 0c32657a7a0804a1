// AsyncRwLock: many readers or one writer, for coroutines, with one FIFO queue shared by both.
// A queued writer holds back every later reader, so a stream of readers cannot starve it, and
// the readers at the head of the queue are let in together.
// Invariant: a waiter is admitted only from the head of the queue; nobody overtakes.
#pragma once

#include "runtime/guard.hpp"
#include "runtime/waiter_queue.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <cstddef>
#include <memory>
#include <mutex>
#include <type_traits>
#include <variant>
#include <vector>

namespace morvex::runtime {

namespace detail {

class RwLockState;
using ReadGuard = Guard<RwLockState, Shared>;
using WriteGuard = Guard<RwLockState, Exclusive>;

class RwLockState : public std::enable_shared_from_this<RwLockState> {
public:
    template <class Access, class Handler>
    void acquire(Handler handler) {
        using LockGuard = Guard<RwLockState, Access>;
        constexpr bool exclusive = std::is_same_v<Access, Exclusive>;
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(mutex_);
        if (waiters_.empty() && !writer_ && (!exclusive || readers_ == 0)) {
            if constexpr (exclusive) writer_ = true;
            else ++readers_;
            lock.unlock();
            complete_later(std::move(handler), boost::system::error_code{}, LockGuard(shared_from_this()));
            return;
        }
        const auto ticket = waiters_.push(park<boost::system::error_code, LockGuard>(std::move(handler)));
        withdraw_on_cancel(slot, weak_from_this(), ticket);
    }

    void release(Shared);
    void release(Exclusive);
    void withdraw(std::uint64_t ticket);

private:
    using Waiter = std::variant<Completion<boost::system::error_code, ReadGuard>,
                                Completion<boost::system::error_code, WriteGuard>>;

    std::vector<Waiter> admit_from_head();
    void grant(std::vector<Waiter> admitted);

    std::mutex mutex_;
    std::size_t readers_ = 0;
    bool writer_ = false;
    WaiterQueue<Waiter> waiters_;
};

}  // namespace detail

class AsyncRwLock {
public:
    using ReadGuard = detail::ReadGuard;
    using WriteGuard = detail::WriteGuard;

    AsyncRwLock() : state_(std::make_shared<detail::RwLockState>()) {}
    AsyncRwLock(const AsyncRwLock &) = delete;
    AsyncRwLock &operator=(const AsyncRwLock &) = delete;

    // Both complete with (success, owning guard), or (operation_aborted, empty guard) when
    // cancelled per operation while queued; withdrawing a queued writer may let the readers
    // behind it in.
    template <class CompletionToken>
    auto async_read(CompletionToken &&token) {
        return initiate<detail::Shared, ReadGuard>(std::forward<CompletionToken>(token));
    }
    template <class CompletionToken>
    auto async_write(CompletionToken &&token) {
        return initiate<detail::Exclusive, WriteGuard>(std::forward<CompletionToken>(token));
    }

    boost::asio::awaitable<ReadGuard> read();
    boost::asio::awaitable<WriteGuard> write();

private:
    template <class Access, class LockGuard, class CompletionToken>
    auto initiate(CompletionToken &&token) {
        return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, LockGuard)>(
            // By value, the call takes over the copy of the state that the operation holds, so a parked
            // waiter's frame does not keep the state, and through it itself, alive.
            // NOLINTNEXTLINE(performance-unnecessary-value-param)
            [](auto handler, std::shared_ptr<detail::RwLockState> state) {
                state->template acquire<Access>(std::move(handler));
            },
            token, state_);
    }

    std::shared_ptr<detail::RwLockState> state_;
};

}  // namespace morvex::runtime

// Release, hand-over and withdrawal for AsyncMutex. Invariant: the next waiter is chosen under
// the mutex but completed after it is released.
#include "runtime/async_mutex.hpp"

#include <cassert>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morvex::runtime {

namespace detail {

std::optional<MutexGuard> MutexState::try_acquire() {
    std::lock_guard lock(mutex_);
    assert((locked_ || waiters_.empty()) && "a waiter queued behind a lock nobody holds");
    if (locked_) return std::nullopt;
    locked_ = true;
    return MutexGuard(shared_from_this());
}

void MutexState::release(Exclusive) {
    std::unique_lock lock(mutex_);
    // Only the one holder releases, once: the lock stays held while it passes to the next waiter.
    assert(locked_ && "released a lock that is not held");
    if (waiters_.empty()) {
        locked_ = false;
        return;
    }
    auto next = waiters_.pop_front();
    lock.unlock();
    std::move(next)(boost::system::error_code{}, MutexGuard(shared_from_this()));
}

void MutexState::withdraw(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    auto waiter = waiters_.withdraw(ticket);
    lock.unlock();
    if (waiter) std::move (*waiter)(boost::system::error_code(boost::asio::error::operation_aborted), MutexGuard{});
}

}  // namespace detail

boost::asio::awaitable<AsyncMutex::Guard> AsyncMutex::lock() { return async_lock(boost::asio::use_awaitable); }

}  // namespace morvex::runtime

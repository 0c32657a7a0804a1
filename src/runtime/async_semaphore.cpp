// Release, hand-over and withdrawal for AsyncSemaphore. Invariant: the next waiter is chosen under
// the mutex but completed after it is released.
#include "runtime/async_semaphore.hpp"

#include <cassert>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morvex::runtime {

namespace detail {

std::optional<Permit> SemaphoreState::try_acquire() {
    std::lock_guard lock(mutex_);
    assert((free_ == 0 || waiters_.empty()) && "a waiter queued while a permit was free");
    if (free_ == 0) return std::nullopt;
    --free_;
    return Permit(shared_from_this());
}

void SemaphoreState::release(Exclusive) {
    std::unique_lock lock(mutex_);
    // The permit stays taken while it passes to the next waiter.
    if (waiters_.empty()) {
        ++free_;
        return;
    }
    auto next = waiters_.pop_front();
    lock.unlock();
    std::move(next)(boost::system::error_code{}, Permit(shared_from_this()));
}

void SemaphoreState::withdraw(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    auto waiter = waiters_.withdraw(ticket);
    lock.unlock();
    if (waiter) std::move (*waiter)(boost::system::error_code(boost::asio::error::operation_aborted), Permit{});
}

}  // namespace detail

boost::asio::awaitable<AsyncSemaphore::Permit> AsyncSemaphore::acquire() {
    return async_acquire(boost::asio::use_awaitable);
}

}  // namespace morvex::runtime

// Waking and withdrawing token waiters. Invariant: waiters are taken out of the queue under the
// mutex and completed after it is released, so a completion never runs under our lock.
#include "runtime/cancellation_token.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace morvex::runtime {

namespace detail {

void TokenState::cancel() {
    std::vector<Completion<boost::system::error_code>> woken;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_.load(std::memory_order_relaxed)) return;
        cancelled_.store(true, std::memory_order_release);
        woken = waiters_.take_all();
    }
    for (auto &waiter : woken) std::move(waiter)(boost::system::error_code{});
}

void TokenState::withdraw(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    auto waiter = waiters_.withdraw(ticket);
    lock.unlock();
    if (waiter) std::move (*waiter)(boost::system::error_code(boost::asio::error::operation_aborted));
}

}  // namespace detail

boost::asio::awaitable<void> CancellationToken::cancelled() const { return async_wait(boost::asio::use_awaitable); }

}  // namespace morvex::runtime

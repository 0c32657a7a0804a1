// Admission from the head of the AsyncRwLock queue. Invariant: admit_from_head runs under the
// mutex after every change that can let someone in (a release, a withdrawn waiter), and the
// admitted waiters are completed only after the mutex is released.
#include "runtime/async_rw_lock.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace morvex::runtime {

namespace detail {

std::vector<RwLockState::Waiter> RwLockState::admit_from_head() {
    std::vector<Waiter> admitted;
    while (!waiters_.empty() && !writer_) {
        if (std::holds_alternative<Completion<boost::system::error_code, WriteGuard>>(waiters_.front())) {
            if (readers_ > 0) break;
            writer_ = true;
        } else {
            ++readers_;
        }
        admitted.push_back(waiters_.pop_front());
    }
    return admitted;
}

namespace {

// Completes a parked waiter with the kind of guard it asked for: owning when admitted, empty when
// withdrawn (owner is null).
template <class LockGuard>
void finish(Completion<boost::system::error_code, LockGuard> &completion, boost::system::error_code ec,
            std::shared_ptr<RwLockState> owner) {
    std::move(completion)(ec, owner ? LockGuard(std::move(owner)) : LockGuard{});
}

}  // namespace

void RwLockState::grant(std::vector<Waiter> admitted) {
    for (auto &waiter : admitted)
        std::visit([this](auto &completion) { finish(completion, {}, shared_from_this()); }, waiter);
}

void RwLockState::release(Shared) {
    std::unique_lock lock(mutex_);
    --readers_;
    auto admitted = admit_from_head();
    lock.unlock();
    grant(std::move(admitted));
}

void RwLockState::release(Exclusive) {
    std::unique_lock lock(mutex_);
    writer_ = false;
    auto admitted = admit_from_head();
    lock.unlock();
    grant(std::move(admitted));
}

void RwLockState::withdraw(std::uint64_t ticket) {
    std::unique_lock lock(mutex_);
    auto withdrawn = waiters_.withdraw(ticket);
    if (!withdrawn) return;
    auto admitted = admit_from_head();
    lock.unlock();
    std::visit([](auto &completion) { finish(completion, boost::asio::error::operation_aborted, nullptr); },
               *withdrawn);
    grant(std::move(admitted));
}

}  // namespace detail

boost::asio::awaitable<AsyncRwLock::ReadGuard> AsyncRwLock::read() { return async_read(boost::asio::use_awaitable); }
boost::asio::awaitable<AsyncRwLock::WriteGuard> AsyncRwLock::write() { return async_write(boost::asio::use_awaitable); }

}  // namespace morvex::runtime

// AsyncMutex: mutual exclusion for coroutines, a semaphore of one permit. Waiting suspends the
// coroutine instead of a thread, and the lock is handed to waiters strictly in the order they asked.
// Invariant: ownership passes directly from the releasing guard to the oldest waiter; the mutex
// is never observed unlocked while someone is queued, so a newcomer cannot jump the queue.
#pragma once

#include "runtime/async_semaphore.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <utility>

namespace morvex::runtime {

class AsyncMutex {
public:
    using Guard = AsyncSemaphore::Permit;

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex &) = delete;
    AsyncMutex &operator=(const AsyncMutex &) = delete;

    // Completes with (success, owning guard) once the lock is ours, or (operation_aborted, empty
    // guard) when cancelled per operation while queued; a cancelled waiter leaves the queue.
    // The guard travels inside the completion, so a completion that is destroyed unrun (runtime
    // shutting down) still releases the lock.
    template <class CompletionToken>
    auto async_lock(CompletionToken &&token) {
        return permit_.async_acquire(std::forward<CompletionToken>(token));
    }

    boost::asio::awaitable<Guard> lock() { return permit_.acquire(); }

    // Never waits; also fails while others are queued, to keep their order.
    std::optional<Guard> try_lock() { return permit_.try_acquire(); }

private:
    AsyncSemaphore permit_{1};
};

}  // namespace morvex::runtime

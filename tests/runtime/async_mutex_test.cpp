// AsyncMutex: first-come first-served hand-over, no queue jumping, withdrawal of a cancelled
// waiter, release from a foreign thread, and exclusion under contention.
#include "runtime/async_mutex.hpp"
#include "runtime/block_on.hpp"
#include "runtime/test_support.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <latch>
#include <optional>
#include <thread>
#include <vector>

namespace morvex::runtime {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using testing::HangGuard;
using testing::settle;

// Most tests here drive a single io_context from the test thread: a coroutine or handler is queued
// on it, and nothing runs until settle() is called, so the test decides the exact order of
// requests and releases. take_turn is the usual waiter; it records its id once admitted, and its
// guard frees the mutex when the coroutine ends, which passes the lock down the queue. The last
// two tests use a real multi-threaded Runtime instead, where order is left to the scheduler and
// only ownership and exclusion are checked.
asio::awaitable<void> take_turn(AsyncMutex &mutex, int id, std::vector<int> &order) {
    auto guard = co_await mutex.lock();
    order.push_back(id);
}

TEST(AsyncMutex, GrantsTheLockInRequestOrder) {
    asio::io_context io;
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder);
    std::vector<int> order;
    // The ids are out of numeric order on purpose: a queue that sorted by id, or served the latest
    // first, would give a different sequence from 3, 1, 4, 0, 2.
    const std::vector<int> requests = {3, 1, 4, 0, 2};
    for (int id : requests) {
        testing::spawn(io.get_executor(), take_turn(mutex, id, order));
        settle(io);  // this request is queued before the next one is made
    }
    EXPECT_TRUE(order.empty()) << "someone got in while the lock was held";
    holder->unlock();
    // One settle is enough for all five, since each finished take_turn drops its guard and so
    // admits the next.
    settle(io);
    EXPECT_EQ(order, requests);
    EXPECT_TRUE(mutex.try_lock()) << "the last guard should have left the mutex free";
}

TEST(AsyncMutex, ReleaseHandsTheLockToTheQueueNotToANewcomer) {
    asio::io_context io;
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    std::vector<int> order;
    testing::spawn(io.get_executor(), take_turn(mutex, 1, order));
    settle(io);
    holder->unlock();
    // The waiter owns the lock from this moment, even though it has not resumed yet.
    EXPECT_FALSE(mutex.try_lock());
    settle(io);
    EXPECT_EQ(order, std::vector<int>{1});
    EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, ACancelledWaiterLeavesTheQueue) {
    asio::io_context io;
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    asio::cancellation_signal give_up;
    std::optional<error_code> withdrawn_outcome;
    // Starts as true so that the later check can pass only if the handler ran and was given a
    // guard that owns nothing.
    bool withdrawn_got_lock = true;
    // The callback form is used here because the cancellation slot has to be bound to this one
    // request; take_turn offers no way to withdraw it.
    mutex.async_lock(asio::bind_cancellation_slot(give_up.slot(),
                                                  asio::bind_executor(io, [&](error_code ec, AsyncMutex::Guard guard) {
                                                      withdrawn_outcome = ec;
                                                      withdrawn_got_lock = guard.owns_lock();
                                                  })));
    std::vector<int> order;
    testing::spawn(io.get_executor(), take_turn(mutex, 2, order));
    settle(io);

    // The holder still has the lock at this point, so the handler must be called because of the
    // withdrawal, not because of a release.
    give_up.emit(asio::cancellation_type::terminal);
    settle(io);
    ASSERT_TRUE(withdrawn_outcome);
    EXPECT_EQ(*withdrawn_outcome, asio::error::operation_aborted);
    EXPECT_FALSE(withdrawn_got_lock);

    holder->unlock();
    settle(io);
    EXPECT_EQ(order, std::vector<int>{2}) << "the waiter behind the withdrawn one should be next";
    EXPECT_TRUE(mutex.try_lock());
}

// Lets block_on carry the guard out of the coroutine, so the lock stays held after the coroutine
// has ended.
asio::awaitable<AsyncMutex::Guard> acquire(AsyncMutex &mutex) { co_return co_await mutex.lock(); }

TEST(AsyncMutex, AGuardCanBeReleasedOnAnotherThread) {
    HangGuard guard;
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    AsyncMutex mutex;
    auto first = block_on(runtime, acquire(mutex));
    // The thread is joined at once, so the release is complete before the next acquire. A guard
    // tied to the thread that locked it, as with std::mutex, could not be used this way.
    std::thread([owned = std::move(first)]() mutable { owned.unlock(); }).join();
    auto second = block_on(runtime, acquire(mutex));
    EXPECT_TRUE(second.owns_lock());
}

asio::awaitable<void> increment_under_lock(AsyncMutex &mutex, int rounds, long &counter, std::atomic<int> &inside,
                                           std::latch &done) {
    for (int i = 0; i < rounds; ++i) {
        auto guard = co_await mutex.lock();
        EXPECT_EQ(++inside, 1);
        // The read and the write of the plain counter are split around a suspension: if two tasks
        // were inside together, both could read 7 and both write 8, losing one increment.
        const long seen = counter;
        // Give up the thread while holding the lock so others really contend for it.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        counter = seen + 1;
        --inside;
    }
    // Reached after the loop, when the last guard is already gone, so the mutex is no longer in
    // use by this task.
    done.count_down();
}

TEST(AsyncMutex, ExcludesUnderContention) {
    HangGuard guard;
    Runtime runtime({.worker_threads = 4, .blocking_threads = 1});
    AsyncMutex mutex;
    constexpr int tasks = 8;
    constexpr int rounds = 300;
    long counter = 0;
    std::atomic<int> inside{0};
    std::latch done(tasks);
    for (int t = 0; t < tasks; ++t)
        testing::spawn(runtime.executor(), increment_under_lock(mutex, rounds, counter, inside, done));
    done.wait();
    // Eight tasks of 300 rounds must give exactly 2400; the latch also orders their writes before
    // this read.
    EXPECT_EQ(counter, tasks * rounds);
}

}  // namespace
}  // namespace morvex::runtime

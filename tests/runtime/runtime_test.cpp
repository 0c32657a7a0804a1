// The Runtime's lifecycle and thread counts, its registration as the holder of the blocking pool,
// and block_on as the bridge from a plain thread.
#include "runtime/runtime.hpp"
#include "runtime/block_on.hpp"
#include "runtime/test_support.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>

namespace morvex::runtime {
namespace {

namespace asio = boost::asio;
using testing::HangGuard;

// Checks a Runtime from the outside: how the requested thread count is adjusted, that its workers
// really run in parallel, and what its construction and destruction do to the registered blocking
// pool and to suspended coroutines. Since only one Runtime may exist at a time, each test builds
// its own in a scope that ends before the next is made. The block_on tests then carry a value and
// an exception from a coroutine back to the calling thread.
TEST(Runtime, WorkerThreadCount) {
    // hardware_concurrency() may return 0 when the count is unknown, and a machine may have a
    // single core. Both give 2 here, the same minimum that raises a request for one.
    const std::size_t hardware = std::max<std::size_t>(std::thread::hardware_concurrency(), 2);
    struct Case {
        const char *label;
        std::size_t requested;
        std::size_t expected;
    } cases[] = {
        {"zero means the hardware concurrency", 0, hardware},
        {"one is raised to two", 1, 2},
        {"an explicit count is kept", 5, 5},
    };
    for (const auto &c : cases) {
        Runtime runtime({.worker_threads = c.requested, .blocking_threads = 1});
        EXPECT_EQ(runtime.worker_threads(), c.expected) << c.label;
    }
}

TEST(Runtime, WorkersRunHandlersConcurrently) {
    HangGuard guard;
    constexpr std::ptrdiff_t workers = 3;
    Runtime runtime({.worker_threads = workers, .blocking_threads = 1});
    // Each handler parks until all have arrived, which only happens if every worker is running one.
    std::latch all_in(workers);
    std::latch all_out(workers);
    for (int i = 0; i < workers; ++i)
        asio::post(runtime.executor(), [&] {
            all_in.arrive_and_wait();
            all_out.count_down();
        });
    // With only two workers running, the third handler could not start, the first two would stay
    // parked, and the watchdog would abort the test. Returning from here also means no handler is
    // still parked on all_in.
    all_out.wait();
}

TEST(Runtime, RegistersItsBlockingPoolWhileAlive) {
    EXPECT_EQ(blocking_pool(), nullptr);
    {
        Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
        EXPECT_EQ(blocking_pool(), &runtime.blocking_pool());
        // The constructor must throw while the first runtime is alive, so this temporary never
        // comes into being.
        EXPECT_THROW(Runtime({.worker_threads = 2, .blocking_threads = 1}), std::logic_error);
        EXPECT_EQ(blocking_pool(), &runtime.blocking_pool())
            << "a refused second runtime must not unregister the first";
    }
    EXPECT_EQ(blocking_pool(), nullptr);
}

// The marker lives exactly as long as the coroutine frame.
asio::awaitable<void> wait_forever([[maybe_unused]] std::shared_ptr<int> frame_marker) {
    // The latest possible expiry keeps the timer from firing, so the frame goes away only when
    // something destroys it.
    asio::steady_timer timer(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await timer.async_wait(asio::use_awaitable);
}

TEST(Runtime, DestructionAbandonsSuspendedWork) {
    HangGuard guard;
    auto marker = std::make_shared<int>(0);
    std::weak_ptr<int> frame_alive = marker;
    {
        Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
        // Moving the marker leaves the coroutine as its only owner, so the weak pointer expires
        // exactly when the frame is gone. A copy would keep it alive in the test and hide the
        // result.
        testing::spawn(runtime.executor(), wait_forever(std::move(marker)));
    }
    EXPECT_TRUE(frame_alive.expired()) << "the suspended coroutine's frame should be destroyed with the runtime";
}

asio::awaitable<int> answer_after_hop() {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    co_return 42;
}

asio::awaitable<void> fail_after_hop() {
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    throw std::runtime_error("connection reset");
}

TEST(BlockOn, ReturnsTheValue) {
    HangGuard guard;
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    EXPECT_EQ(block_on(runtime, answer_after_hop()), 42);
}

TEST(BlockOn, RethrowsTheException) {
    HangGuard guard;
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    try {
        // The hop makes the exception arrive from a later resume on a worker, so block_on has to
        // carry it across threads to this catch.
        block_on(runtime, fail_after_hop());
        FAIL() << "expected the coroutine's exception";
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "connection reset");
    }
}

}  // namespace
}  // namespace morvex::runtime

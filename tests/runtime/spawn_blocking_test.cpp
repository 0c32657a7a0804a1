// spawn_blocking: how the call's outcome becomes a Result, and where the call and the awaiting
// coroutine run.
#include "runtime/spawn_blocking.hpp"
#include "runtime/block_on.hpp"
#include "runtime/test_support.hpp"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace morvex::runtime {
namespace {

namespace asio = boost::asio;
using testing::HangGuard;

// Sends calls through spawn_blocking and reads back what the awaiting coroutine receives. The
// first tests use block_on to bring the Result to the test's thread and check how values, Results,
// void and exceptions are mapped. The later ones look at threads: where the call runs, where the
// coroutine resumes, and whether waiting calls tie up the runtime. The last works on a bare
// io_context, where no Runtime is alive to supply a pool.
class SpawnBlocking : public ::testing::Test {
protected:
    HangGuard guard_;
    // The sizes matter to the parking test: eight pool threads can hold its six calls at once,
    // while two workers could not.
    Runtime runtime_{{.worker_threads = 2, .blocking_threads = 8}};
};

TEST_F(SpawnBlocking, WrapsAPlainValue) {
    auto rows = block_on(runtime_, spawn_blocking([] { return std::string("3 rows"); }));
    static_assert(std::is_same_v<decltype(rows), Result<std::string>>);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(*rows, "3 rows");
}

TEST_F(SpawnBlocking, PassesAResultThroughWithoutWrappingItAgain) {
    auto rows = block_on(runtime_, spawn_blocking([]() -> Result<int> { return make_error("no such table: t"); }));
    // Wrapping again would give Result<Result<int>>, which fails to compile here, and the outer
    // ok() would hide the inner error.
    static_assert(std::is_same_v<decltype(rows), Result<int>>);
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.message(), "no such table: t");
}

TEST_F(SpawnBlocking, AVoidCallGivesAResultWithoutValue) {
    std::atomic<bool> ran{false};
    auto done = block_on(runtime_, spawn_blocking([&] { ran = true; }));
    static_assert(std::is_same_v<decltype(done), Result<void>>);
    EXPECT_TRUE(done.ok());
    EXPECT_TRUE(ran);
}

// Has no what() to read, so like the thrown int it must end up with the generic message.
struct NotAnException {};

TEST_F(SpawnBlocking, AThrownExceptionBecomesTheErrorMessage) {
    struct Case {
        const char *label;
        std::function<int()> call;
        std::string message;
    } cases[] = {
        {"std::runtime_error", []() -> int { throw std::runtime_error("disk full"); }, "disk full"},
        {"another std::exception", []() -> int { throw std::out_of_range("row 7 of 3"); }, "row 7 of 3"},
        {"an int", []() -> int { throw 42; }, "the task ended abnormally"},
        {"a non-exception class", []() -> int { throw NotAnException{}; }, "the task ended abnormally"},
    };
    for (auto &c : cases) {
        auto outcome = block_on(runtime_, spawn_blocking(c.call));
        ASSERT_FALSE(outcome.ok()) << c.label;
        EXPECT_EQ(outcome.message(), c.message) << c.label;
    }
}

// Each default is the opposite of what the test expects, so a call that never ran cannot pass as
// correctly placed.
struct Placement {
    bool call_on_pool = false;
    bool call_on_runtime = true;
    bool resumed_on_runtime = false;
};

asio::awaitable<Placement> observe_placement(Runtime &runtime) {
    Placement seen;
    // Capturing the frame's locals by reference works because the frame stays suspended until the
    // call has returned.
    auto look = [&] {
        seen.call_on_pool = runtime.blocking_pool().get_executor().running_in_this_thread();
        seen.call_on_runtime = runtime.executor().running_in_this_thread();
    };
    auto where = co_await spawn_blocking(look);
    EXPECT_TRUE(where.ok());
    seen.resumed_on_runtime = runtime.executor().running_in_this_thread();
    co_return seen;
}

TEST_F(SpawnBlocking, CallsRunOnThePoolAndTheCoroutineResumesOnTheRuntime) {
    const Placement seen = block_on(runtime_, observe_placement(runtime_));
    EXPECT_TRUE(seen.call_on_pool);
    EXPECT_FALSE(seen.call_on_runtime);
    EXPECT_TRUE(seen.resumed_on_runtime);
}

// Each coroutine keeps its own copy of the shared future, so the parked calls wait on one shared
// state through separate objects. The latches are references and must outlive the coroutine, hence
// the final wait on `finished` in the test.
asio::awaitable<void> park_on_pool(std::latch &started, std::shared_future<void> release, std::latch &finished) {
    auto park = [&] {
        started.count_down();
        release.wait();
    };
    auto parked = co_await spawn_blocking(park);
    EXPECT_TRUE(parked.ok());
    finished.count_down();
}

asio::awaitable<int> still_served() { co_return 1; }

TEST_F(SpawnBlocking, WaitingCallsHoldNoRuntimeThread) {
    // Six calls parked at once on a two-thread runtime: each must be on its own pool thread, and
    // the runtime must still serve other coroutines meanwhile.
    constexpr int parked = 6;
    std::latch started(parked);
    std::latch finished(parked);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    for (int i = 0; i < parked; ++i) testing::spawn(runtime_.executor(), park_on_pool(started, released, finished));
    // No call can return before the release, so six arrivals prove that six calls are parked at
    // the same moment. The release has to stay below the block_on check, or that check would say
    // nothing about a runtime with calls still waiting.
    started.wait();
    EXPECT_EQ(block_on(runtime_, still_served()), 1);
    release.set_value();
    finished.wait();
}

asio::awaitable<void> call_without_runtime(bool &ran, std::optional<Result<int>> &outcome) {
    auto call = [&] {
        ran = true;
        return 1;
    };
    outcome.emplace(co_await spawn_blocking(call));
}

TEST(SpawnBlockingWithoutRuntime, ReportsThatTheRuntimeIsNotRunning) {
    asio::io_context io;
    bool ran = false;
    std::optional<Result<int>> outcome;
    testing::spawn(io.get_executor(), call_without_runtime(ran, outcome));
    // run() executes the coroutine on this thread and returns when no work is left, so plain
    // locals are enough to hand back the outcome.
    io.run();
    ASSERT_TRUE(outcome.has_value());
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->message(), "the runtime is not running");
    // The call must not fall back to running on the awaiting thread, where it would block the
    // io_context.
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace morvex::runtime

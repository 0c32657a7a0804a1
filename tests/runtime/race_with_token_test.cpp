// race_with_token: who wins, what happens to the loser, and the rule that a result the work
// produced beats a token that fired in the same step.
#include "runtime/race_with_token.hpp"
#include "runtime/block_on.hpp"
#include "runtime/spawn_blocking.hpp"
#include "runtime/test_support.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace morvex::runtime {
namespace {

namespace asio = boost::asio;
using testing::HangGuard;

// Runs race_with_token on a four-thread runtime against small coroutines that return, throw, wait
// without end or call into the blocking pool. A race yields an optional: the work's value if the
// work won, nullopt if the token did; a failure of the work comes out as an exception. Tests that
// need the work to be under way first wait on a `started` promise and only then cancel. The
// `ended` flags, set as the work's frame unwinds, let the awaiting coroutine check that the race
// did not return before its loser was gone.
class RaceWithToken : public ::testing::Test {
protected:
    // Declared before the runtime and therefore destroyed after it, so the watchdog also covers a
    // shutdown that hangs.
    HangGuard guard_;
    Runtime runtime_{{.worker_threads = 4, .blocking_threads = 8}};
};

// Sets the flag when the work's frame unwinds, however it ends.
struct EndMarker {
    std::atomic<bool> *ended;
    ~EndMarker() { ended->store(true); }
};

// Posting to the coroutine's own executor forces a real suspension, so work that hops cannot
// finish within its first resume.
asio::awaitable<void> hop() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

asio::awaitable<int> value_after_hop(int value) {
    co_await hop();
    co_return value;
}

asio::awaitable<std::unique_ptr<int>> boxed_after_hop(int value) {
    co_await hop();
    co_return std::make_unique<int>(value);
}

// Stands for work that ends only by cancellation: the timer's expiry is the largest time point,
// and a cancelled wait throws operation_aborted, so the final co_return is not reached. The marker
// is built before `started` is set, so a test that has seen `started` can rely on `ended` being
// set when the frame unwinds. The cancellation may still arrive before the timer wait has begun.
asio::awaitable<int> until_cancelled(std::atomic<bool> &ended, std::promise<void> &started) {
    EndMarker marker{&ended};
    asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    started.set_value();
    co_await never.async_wait(asio::use_awaitable);
    co_return -1;
}

TEST_F(RaceWithToken, WorkThatFinishesFirstWins) {
    CancellationToken token;
    EXPECT_EQ(block_on(runtime_, race_with_token(token, value_after_hop(7))), std::optional<int>(7));
    const auto boxed = block_on(runtime_, race_with_token(token, boxed_after_hop(8)));
    // Two levels are tested here: the optional says the work won, and the pointer inside it must
    // have survived the moves.
    ASSERT_TRUE(boxed && *boxed) << "a move-only result should pass through";
    EXPECT_EQ(**boxed, 8);
    EXPECT_TRUE(block_on(runtime_, race_with_token(token, hop())));
    EXPECT_FALSE(token.is_cancelled());
}

asio::awaitable<void> race_until_cancelled(CancellationToken token, std::atomic<bool> &ended,
                                           std::promise<void> &started) {
    // The check of `ended` sits in the awaiting coroutine because it must happen as soon as the
    // race resumes. Checked later from the test's thread, work that ended shortly after the race
    // would go unnoticed.
    const auto outcome = co_await race_with_token(token, until_cancelled(ended, started));
    EXPECT_EQ(outcome, std::nullopt);
    EXPECT_TRUE(ended.load()) << "the race returned before the cancelled work had ended";
}

TEST_F(RaceWithToken, TokenThatFiresFirstCancelsTheWorkAndAwaitsIt) {
    CancellationToken token;
    std::atomic<bool> ended{false};
    std::promise<void> started;
    auto work_started = started.get_future();
    auto race = asio::co_spawn(runtime_.executor(), race_until_cancelled(token, ended, started), asio::use_future);
    // Without this wait the token could fire before the work starts; the work would then never
    // run, and `ended` would stay false.
    work_started.wait();
    token.cancel();
    race.get();
}

TEST_F(RaceWithToken, ATokenCancelledBeforehandWinsWithoutStartingTheWork) {
    CancellationToken token;
    token.cancel();
    bool started = false;
    // The flag is a parameter, not a capture, because a coroutine frame stores its parameters but
    // not the closure. Calling the lambda only creates a suspended awaitable, so the flag stays
    // false unless the race actually starts it.
    auto work = [](bool &flag) -> asio::awaitable<int> {
        flag = true;
        co_return 1;
    };
    EXPECT_EQ(block_on(runtime_, race_with_token(token, work(started))), std::nullopt);
    EXPECT_FALSE(started);
}

// Nothing suspends between firing the token and returning, so a cancellation has no point at which
// it could interrupt the work.
asio::awaitable<int> cancel_then_return(CancellationToken token, int value) {
    token.cancel();
    co_return value;
}

asio::awaitable<int> blocking_call_cancels_then_returns(CancellationToken token, int value) {
    // The token fires on a pool thread while the call is still running, so its wake-up and the
    // call's result reach the race in either order.
    auto call = [token, value]() mutable {
        token.cancel();
        return value;
    };
    auto result = co_await spawn_blocking(std::move(call));
    co_return result.value();
}

TEST_F(RaceWithToken, WhenBothAreReadyTheWorkResultWins) {
    struct Case {
        const char *label;
        std::function<asio::awaitable<int>(CancellationToken, int)> work;
    } cases[] = {
        {"work cancels the token in its last step", cancel_then_return},
        {"token fires while a blocking call is returning", blocking_call_cancels_then_returns},
    };
    for (const auto &c : cases) {
        CancellationToken token;
        // The race and the work hold copies of one token, so the work's cancel() fires the very
        // token it is racing. The outcome must still be 11 and not nullopt.
        const auto outcome = block_on(runtime_, race_with_token(token, c.work(token, 11)));
        EXPECT_TRUE(token.is_cancelled()) << c.label;
        EXPECT_EQ(outcome, std::optional<int>(11)) << c.label;
    }
}

// Without the hop the exception leaves during the work's first resume, while the race may still be
// setting up; with it, the exception comes from a later resume.
asio::awaitable<int> fail(bool after_hop) {
    if (after_hop) co_await hop();
    throw std::runtime_error("syntax error at or near \"SELEC\"");
}

TEST_F(RaceWithToken, WorkExceptionsPropagate) {
    for (const bool after_hop : {false, true}) {
        SCOPED_TRACE(after_hop ? "thrown after suspending" : "thrown before suspending");
        CancellationToken token;
        try {
            block_on(runtime_, race_with_token(token, fail(after_hop)));
            ADD_FAILURE() << "expected the work's exception";
        } catch (const std::runtime_error &e) {
            EXPECT_STREQ(e.what(), "syntax error at or near \"SELEC\"");
        }
    }
}

asio::awaitable<std::optional<int>> inner_race(CancellationToken inner, std::atomic<bool> &ended,
                                               std::promise<void> &started) {
    co_return co_await race_with_token(inner, until_cancelled(ended, started));
}

asio::awaitable<void> nested_races(CancellationToken outer, std::atomic<bool> &ended, std::promise<void> &started) {
    // The inner token is a fresh one that nobody cancels, so the inner work can end only if the
    // outer race's cancellation passes down through the inner race. The outcome is an optional of
    // an optional, and comparing it with nullopt tests the outer level: the outer token won.
    const auto outcome = co_await race_with_token(outer, inner_race(CancellationToken(), ended, started));
    EXPECT_EQ(outcome, std::nullopt);
    EXPECT_TRUE(ended.load()) << "cancelling the outer race must reach the work of the inner one";
}

TEST_F(RaceWithToken, ARaceIsItselfCancellable) {
    CancellationToken outer;
    std::atomic<bool> ended{false};
    std::promise<void> started;
    auto work_started = started.get_future();
    auto race = asio::co_spawn(runtime_.executor(), nested_races(outer, ended, started), asio::use_future);
    work_started.wait();
    outer.cancel();
    race.get();
}

TEST_F(RaceWithToken, ARaceCancelledFromOutsideFailsWithItsWorksCancellation) {
    // Cancelled as a whole (say, as the loser of an enclosing parallel_group), the race must not
    // pass itself off as "the token won": the work's cancellation comes out as the failure.
    CancellationToken never;
    std::atomic<bool> ended{false};
    std::promise<void> started;
    auto work_started = started.get_future();
    asio::cancellation_signal stop_race;
    std::promise<std::exception_ptr> finished;
    auto race_finished = finished.get_future();
    // The race is spawned directly, with the slot bound to its completion handler, so the signal
    // cancels the race as a whole and neither token is involved. The handler refers to `finished`
    // on the test's stack, which is why the test must wait for race_finished before it returns.
    asio::co_spawn(runtime_.executor(), race_with_token(never, until_cancelled(ended, started)),
                   asio::bind_cancellation_slot(
                       stop_race.slot(), asio::bind_executor(runtime_.executor(), [&](const std::exception_ptr &failure,
                                                                                      std::optional<int>) {
                           finished.set_value(failure);
                       })));
    work_started.wait();
    stop_race.emit(asio::cancellation_type::terminal);
    const std::exception_ptr failure = race_finished.get();
    EXPECT_TRUE(ended.load());
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const boost::system::system_error &e) {
        EXPECT_EQ(e.code(), asio::error::operation_aborted);
    }
}

// Two flags tell work that never started (both false) from work that ended (both true). Started
// but not ended is the one combination the race must not leave behind.
struct WorkTrace {
    std::atomic<bool> started{false};
    std::atomic<bool> ended{false};
};

asio::awaitable<int> busy_work(WorkTrace &trace) {
    trace.started = true;
    EndMarker marker{&trace.ended};
    // The hops on both sides of the pool call spread the work over eleven awaits, giving the
    // cancellation many different places to land.
    for (int i = 0; i < 5; ++i) co_await hop();
    auto blocking = co_await spawn_blocking([] { return 5; });
    for (int i = 0; i < 5; ++i) co_await hop();
    co_return blocking.value();
}

asio::awaitable<void> one_contended_race(CancellationToken token, std::latch &finished) {
    // The work writes to this trace by reference, so it must have ended before this frame does.
    // That is the same guarantee the check below tests.
    WorkTrace trace;
    const auto outcome = co_await race_with_token(token, busy_work(trace));
    // A token that fired before the race began means the work never started at all.
    EXPECT_EQ(trace.ended.load(), trace.started.load()) << "the race returned before its work had ended";
    if (outcome) {
        EXPECT_EQ(*outcome, 5);
    }
    // Counted down after the checks, so the test cannot finish while a race still has expectations
    // to evaluate.
    finished.count_down();
}

TEST_F(RaceWithToken, RacesCancelledFromAnotherThreadAtArbitraryPointsAllSettle) {
    // Each race ends with the value or with nullopt, depending on where its work was when its
    // token fired; either way it must end, and only after its work has.
    constexpr int races = 200;
    std::latch finished(races);
    // The count-only constructor default-constructs each element, giving every race its own flag.
    // Filling the vector from one token would make copies that share a flag, and the first
    // cancel() would fire them all.
    std::vector<CancellationToken> tokens(races);
    for (auto &token : tokens) testing::spawn(runtime_.executor(), one_contended_race(token, finished));
    // Cancelling starts once all races are spawned. By then some may have finished and others not
    // yet begun, which is how both outcomes can occur.
    std::thread canceller([&] {
        for (auto &token : tokens) token.cancel();
    });
    canceller.join();
    finished.wait();
}

}  // namespace
}  // namespace morvex::runtime

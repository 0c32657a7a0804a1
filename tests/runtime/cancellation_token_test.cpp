// CancellationToken: the flag itself, waiters registered on either side of cancel(), many waiters
// racing many cancellers, and withdrawal of a wait that is itself cancelled.
#include "runtime/cancellation_token.hpp"
#include "runtime/block_on.hpp"
#include "runtime/test_support.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

namespace morvex::runtime {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using testing::HangGuard;
using testing::settle;

// Drives tokens in two ways. The single-threaded tests run an io_context by hand: no handler runs
// between calls to settle(), so the contents of `outcomes` at each point show when a waiter was
// resumed. The threaded test gives up that control and counts wake-ups through an atomic and a
// latch shared by its coroutines. A wait that completes without an error means the token fired,
// while operation_aborted means the wait itself was cancelled.
TEST(CancellationToken, CopiesShareOneFlagAndCancelIsIdempotent) {
    CancellationToken token;
    CancellationToken copy = token;
    EXPECT_FALSE(token.is_cancelled());
    copy.cancel();
    EXPECT_TRUE(token.is_cancelled());
    token.cancel();
    EXPECT_TRUE(copy.is_cancelled());
    EXPECT_FALSE(CancellationToken().is_cancelled()) << "a new token has its own flag";
}

TEST(CancellationToken, AWaiterCompletesOnceWhetherRegisteredBeforeOrAfterCancel) {
    for (const bool cancel_first : {true, false}) {
        SCOPED_TRACE(cancel_first ? "cancelled before the wait" : "cancelled while waiting");
        asio::io_context io;
        CancellationToken token;
        std::vector<error_code> outcomes;
        if (cancel_first) token.cancel();
        token.async_wait(asio::bind_executor(io, [&](error_code ec) { outcomes.push_back(ec); }));
        if (!cancel_first) {
            settle(io);
            EXPECT_TRUE(outcomes.empty()) << "woke before the token was cancelled";
            token.cancel();
        }
        EXPECT_TRUE(outcomes.empty()) << "the waiter must be resumed through its executor, not inside cancel()";
        settle(io);
        // This is the second cancel() in both passes, and by now the waiter has completed. Were it
        // still registered, the settle below would push a second outcome and the size would be 2.
        token.cancel();
        settle(io);
        ASSERT_EQ(outcomes.size(), 1u);
        EXPECT_FALSE(outcomes[0]);
    }
}

asio::awaitable<void> await_cancel(CancellationToken token, std::atomic<int> &woken, std::latch &done) {
    co_await token.cancelled();
    // Incremented before the count-down, so once done.wait() returns the test reads a total that
    // includes this waiter. A waiter woken twice could not be resumed cleanly past this frame's
    // end.
    ++woken;
    done.count_down();
}

TEST(CancellationToken, ManyWaitersAndManyCancellersEachWaiterWakesOnce) {
    HangGuard guard;
    Runtime runtime({.worker_threads = 4, .blocking_threads = 1});
    constexpr int waiters = 200;
    CancellationToken token;
    std::atomic<int> woken{0};
    std::latch done(waiters);
    // Cancellers start while waiters are still registering, so both paths are taken concurrently.
    std::vector<std::jthread> cancellers;
    for (int i = 0; i < waiters; ++i) {
        testing::spawn(runtime.executor(), await_cancel(token, woken, done));
        // At i == 100 the loop has spawned 101 waiters, so the other 99 are spawned while the four
        // cancelling threads start up or run.
        if (i == waiters / 2)
            for (int c = 0; c < 4; ++c) cancellers.emplace_back([token]() mutable { token.cancel(); });
    }
    done.wait();
    // Destroying a jthread joins it, so no canceller is running past this line.
    cancellers.clear();
    EXPECT_EQ(woken.load(), waiters);
}

TEST(CancellationToken, CancellingTheWaitWithdrawsTheWaiter) {
    asio::io_context io;
    CancellationToken token;
    asio::cancellation_signal stop_waiting;
    std::vector<error_code> outcomes;
    // The handler keeps a copy, which holds the count above 1 for as long as the pending wait owns
    // the handler. Back at 1, the handler is known to have been destroyed.
    auto handler_alive = std::make_shared<int>(0);
    token.async_wait(asio::bind_cancellation_slot(
        stop_waiting.slot(),
        asio::bind_executor(io, [&outcomes, keep = handler_alive](error_code ec) { outcomes.push_back(ec); })));
    settle(io);
    ASSERT_TRUE(outcomes.empty());

    stop_waiting.emit(asio::cancellation_type::terminal);
    settle(io);
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes[0], asio::error::operation_aborted);
    EXPECT_EQ(handler_alive.use_count(), 1) << "the withdrawn waiter is still held somewhere";

    // Neither a later cancel nor a repeated signal may reach the finished wait again.
    token.cancel();
    stop_waiting.emit(asio::cancellation_type::terminal);
    settle(io);
    EXPECT_EQ(outcomes.size(), 1u);
}

}  // namespace
}  // namespace morvex::runtime

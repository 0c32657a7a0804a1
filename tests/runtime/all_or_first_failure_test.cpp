// all_or_first_failure: the works run at once, the values come back in argument order whatever
// order they finish in, the first failure decides and stops the others, and a caller that gives up
// stops them all.
#include "runtime/all_or_first_failure.hpp"
#include "runtime/block_on.hpp"
#include "runtime/race_with_token.hpp"
#include "runtime/test_support.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>

namespace morvex::runtime {
namespace {

namespace asio = boost::asio;
using testing::HangGuard;

class AllOrFirstFailure : public ::testing::Test {
protected:
    HangGuard guard_;
    Runtime runtime_{{.worker_threads = 4, .blocking_threads = 2}};
};

asio::awaitable<void> hops(int count) {
    for (int k = 0; k < count; ++k) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

asio::awaitable<Result<int>> value_after(int hop_count, int value) {
    co_await hops(hop_count);
    co_return value;
}

asio::awaitable<Result<std::unique_ptr<std::string>>> boxed_after(int hop_count, std::string text) {
    co_await hops(hop_count);
    co_return std::make_unique<std::string>(std::move(text));
}

asio::awaitable<Result<int>> failure_after(int hop_count, std::string message) {
    co_await hops(hop_count);
    co_return make_error(std::move(message));
}

asio::awaitable<Result<int>> throw_after(int hop_count) {
    co_await hops(hop_count);
    throw std::runtime_error("connection reset by peer");
}

// Waits for `gate` to open; a work that ran only after the others had ended would wait forever.
asio::awaitable<Result<int>> after_gate(CancellationToken gate, int value) {
    co_await gate.cancelled();
    co_return value;
}

asio::awaitable<Result<int>> open_gate(CancellationToken gate, int value) {
    gate.cancel();
    co_return value;
}

// Records that its frame unwound, however the work ended.
struct EndMarker {
    std::atomic<int> *ended;
    ~EndMarker() { ended->fetch_add(1); }
};

asio::awaitable<Result<int>> until_stopped(std::atomic<int> &ended) {
    EndMarker marker{&ended};
    asio::steady_timer never(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
    co_await never.async_wait(asio::use_awaitable);
    co_return 0;
}

TEST_F(AllOrFirstFailure, ValuesComeInArgumentOrderWhateverOrderTheWorksFinishIn) {
    // The first work finishes last, the second first.
    auto joined = block_on(runtime_, all_or_first_failure(value_after(6, 1), boxed_after(0, "two"), value_after(3, 3)));
    ASSERT_TRUE(joined.ok()) << joined.message();
    auto &[first, second, third] = joined.value();
    EXPECT_EQ(first, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(*second, "two");
    EXPECT_EQ(third, 3);

    // The first work can only end once the second has run: they run at once.
    CancellationToken gate;
    auto gated = block_on(runtime_, all_or_first_failure(after_gate(gate, 4), open_gate(gate, 5)));
    ASSERT_TRUE(gated.ok()) << gated.message();
    EXPECT_EQ(std::get<0>(gated.value()), 4);
    EXPECT_EQ(std::get<1>(gated.value()), 5);
}

TEST_F(AllOrFirstFailure, TheFirstFailureDecidesAndTheOthersAreStoppedBeforeTheAnswer) {
    struct Case {
        const char *label;
        int failing_hops;
        int later_failing_hops;
    } cases[] = {
        {"fails at once", 0, 3},
        {"fails after the others started waiting", 2, 5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        std::atomic<int> ended{0};
        auto joined = block_on(
            runtime_, all_or_first_failure(until_stopped(ended), failure_after(c.later_failing_hops, "second failure"),
                                           failure_after(c.failing_hops, "permission denied"), until_stopped(ended)));
        EXPECT_EQ(joined.ok() ? std::string("ok") : joined.message(), "permission denied");
        EXPECT_EQ(ended.load(), 2) << "a stopped work was still running when the answer came";
    }
}

TEST_F(AllOrFirstFailure, AThrownExceptionIsTheWorksError) {
    std::atomic<int> ended{0};
    auto joined = block_on(runtime_, all_or_first_failure(until_stopped(ended), throw_after(1)));
    EXPECT_EQ(joined.ok() ? std::string("ok") : joined.message(), "connection reset by peer");
    EXPECT_EQ(ended.load(), 1);
}

asio::awaitable<void> give_up_on_join(CancellationToken token, std::atomic<int> &ended) {
    // The third work fires the token once the works are under way, and itself succeeds.
    auto joined = all_or_first_failure(until_stopped(ended), until_stopped(ended), open_gate(token, 1));
    const auto outcome = co_await race_with_token(token, std::move(joined));
    // Stopped from outside, the works fail; that failure (or nothing) is all the caller may see.
    EXPECT_FALSE(outcome && outcome->ok());
    EXPECT_EQ(ended.load(), 2) << "giving up on the call must stop every work it started";
}

TEST_F(AllOrFirstFailure, ACallerThatGivesUpStopsEveryWork) {
    CancellationToken token;
    std::atomic<int> ended{0};
    asio::co_spawn(runtime_.executor(), give_up_on_join(token, ended), asio::use_future).get();
}

}  // namespace
}  // namespace morvex::runtime

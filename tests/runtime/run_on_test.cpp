// run_on: the owner of the target executor may end it as soon as the awaiting coroutine resumes,
// even while the thread that posted the call is still inside post().
#include "runtime/run_on.hpp"
#include "runtime/block_on.hpp"
#include "runtime/test_support.hpp"

#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

namespace morvex::runtime {
namespace {

namespace asio = boost::asio;
using testing::HangGuard;

// Keeps a poster inside post() after it has handed its work over, as a thread preempted there
// would stay, until the owner has ended the target, or for `longest` if the owner cannot end it.
class PosterHold {
public:
    void stay(std::chrono::milliseconds longest) {
        std::unique_lock lock(mutex_);
        released_.wait_for(lock, longest, [this] { return owner_done_; });
        poster_left_ = true;
    }
    // The owner has ended the target; returns whether the poster had left post() by then.
    bool release() {
        std::lock_guard lock(mutex_);
        owner_done_ = true;
        released_.notify_one();
        return poster_left_;
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    bool owner_done_ = false;
    bool poster_left_ = false;
};

// An executor that forwards to `Inner` and holds the caller of execute() afterwards.
template <class Inner>
class HeldExecutor {
public:
    HeldExecutor(Inner inner, std::shared_ptr<PosterHold> hold) : inner_(std::move(inner)), hold_(std::move(hold)) {}

    template <class F>
    void execute(F &&f) const {
        inner_.execute(std::forward<F>(f));
        hold_->stay(std::chrono::seconds(1));
    }

    template <class Property>
    auto query(const Property &property) const -> decltype(asio::query(std::declval<const Inner &>(), property)) {
        return asio::query(inner_, property);
    }
    template <class Property>
    auto require(const Property &property) const
        -> HeldExecutor<std::decay_t<decltype(asio::require(std::declval<const Inner &>(), property))>> {
        return {asio::require(inner_, property), hold_};
    }
    template <class Property>
    auto prefer(const Property &property) const
        -> HeldExecutor<std::decay_t<decltype(asio::prefer(std::declval<const Inner &>(), property))>> {
        return {asio::prefer(inner_, property), hold_};
    }

    friend bool operator==(const HeldExecutor &a, const HeldExecutor &b) noexcept {
        return a.inner_ == b.inner_ && a.hold_ == b.hold_;
    }
    friend bool operator!=(const HeldExecutor &a, const HeldExecutor &b) noexcept { return !(a == b); }

private:
    Inner inner_;
    std::shared_ptr<PosterHold> hold_;
};

TEST(RunOn, JoiningTheTargetWaitsForAPosterStillInsidePost) {
    HangGuard guard;
    Runtime runtime{{.worker_threads = 2, .blocking_threads = 1}};
    asio::thread_pool worker{1};
    auto hold = std::make_shared<PosterHold>();
    HeldExecutor target(worker.get_executor(), hold);

    auto call_then_end_the_worker = [&]() -> asio::awaitable<bool> {
        auto answer = co_await run_on(
            target, [] { return 42; }, [] {});
        EXPECT_TRUE(answer.ok() && *answer == 42);
        // Resumed on the other runtime thread while the poster is held: what a connection's
        // destructor does next.
        worker.join();
        co_return hold->release();
    };
    EXPECT_TRUE(block_on(runtime, call_then_end_the_worker()));
}

}  // namespace
}  // namespace morvex::runtime

// Helpers shared by the runtime suites: settling a single-threaded io_context, spawning a
// coroutine whose exception fails the test, and a watchdog that turns a hang into a failure.
// Invariant: no helper decides an outcome by the clock; the watchdog only bounds a run that
// would otherwise never end.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

namespace morvex::runtime::testing {

// Runs ready handlers, and those they post, until nothing on the io_context can make progress:
// every coroutine on it has finished or is parked in some waiter queue.
inline void settle(boost::asio::io_context &io) {
    io.restart();
    io.poll();
}

template <class Executor>
void spawn(const Executor &executor, boost::asio::awaitable<void> work) {
    boost::asio::co_spawn(executor, std::move(work), [](const std::exception_ptr &failure) {
        if (!failure) return;
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &e) {
            ADD_FAILURE() << "coroutine threw: " << e.what();
        } catch (...) {
            ADD_FAILURE() << "coroutine threw a non-standard exception";
        }
    });
}

// A deadlock in a concurrency test would otherwise stall the whole suite silently.
class HangGuard {
public:
    explicit HangGuard(std::chrono::seconds limit = std::chrono::seconds(120))
        : test_(::testing::UnitTest::GetInstance()->current_test_info()
                    ? ::testing::UnitTest::GetInstance()->current_test_info()->name()
                    : "?"),
          watchdog_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!finished_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "%s hung for %llds; aborting\n", test_.c_str(),
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}

    ~HangGuard() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        finished_.notify_one();
        watchdog_.join();
    }

    HangGuard(const HangGuard &) = delete;
    HangGuard &operator=(const HangGuard &) = delete;

private:
    std::string test_;
    std::mutex mutex_;
    std::condition_variable finished_;
    bool done_ = false;
    std::thread watchdog_;
};

}  // namespace morvex::runtime::testing

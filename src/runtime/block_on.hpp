// block_on: runs an awaitable on the runtime and blocks the calling plain thread until it ends,
// returning its value or rethrowing its exception. For tests and for threads outside the runtime.
// Invariant: never call it from a runtime thread; it parks that thread and can starve the runtime.
#pragma once

#include "runtime/runtime.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace morvex::runtime {

namespace detail {

// Where the coroutine leaves its outcome for the blocked thread. The outcome (exception included)
// is moved in whole, so once the waiter wakes the runtime thread holds no share of it: a shared
// exception released late on a runtime thread would race with the waiter reading it.
template <class T>
struct Handoff {
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::optional<Value> value;
    std::exception_ptr failure;

    void finish(std::optional<Value> result, std::exception_ptr error) {
        std::lock_guard lock(mutex);
        value = std::move(result);
        failure = std::move(error);
        done = true;
        finished.notify_one();  // under the lock: the waiter may destroy us as soon as it gets it
    }
};

template <class T>
boost::asio::awaitable<void> run_into(boost::asio::awaitable<T> work, Handoff<T> &handoff) {
    std::optional<typename Handoff<T>::Value> result;
    std::exception_ptr failure;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(work);
            result.emplace();
        } else {
            result.emplace(co_await std::move(work));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    handoff.finish(std::move(result), std::move(failure));
}

}  // namespace detail

// On any executor of the runtime: a thread of its own (a connection's worker) handing work to the
// coroutines it serves.
template <class Executor, class T>
T block_on(const Executor &executor, boost::asio::awaitable<T> work) {
    detail::Handoff<T> handoff;
    boost::asio::co_spawn(executor, detail::run_into(std::move(work), handoff), boost::asio::detached);
    std::unique_lock lock(handoff.mutex);
    handoff.finished.wait(lock, [&] { return handoff.done; });
    if (handoff.failure) std::rethrow_exception(std::move(handoff.failure));
    if constexpr (!std::is_void_v<T>) return std::move(*handoff.value);
}

template <class T>
T block_on(Runtime &runtime, boost::asio::awaitable<T> work) {
    return block_on(runtime.executor(), std::move(work));
}

}  // namespace morvex::runtime

// spawn_blocking: runs a blocking call (a driver without an async API, file I/O) on the runtime's
// blocking pool and resumes the awaiting coroutine on its own executor, holding no runtime thread
// meanwhile. Invariant: nothing thrown by the call escapes the pool thread; it comes back as the
// Error of the result.
#pragma once

#include "runtime/result.hpp"
#include "runtime/runtime.hpp"
#include "runtime/waiter_queue.hpp"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace morvex::runtime {

namespace detail {

template <class R>
struct AsResult {
    using type = Result<R>;
};
template <class R>
struct AsResult<Result<R>> {
    using type = Result<R>;
};

template <class F>
using BlockingResult = typename AsResult<std::invoke_result_t<F>>::type;

inline constexpr const char *abnormal_end = "the task ended abnormally";

template <class F>
BlockingResult<F> run_capturing(F &&f) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F>>) {
            std::invoke(std::forward<F>(f));
            return ok();
        } else {
            return std::invoke(std::forward<F>(f));
        }
    } catch (const std::exception &e) {
        return make_error(e.what());
    } catch (...) {
        return make_error(abnormal_end);
    }
}

}  // namespace detail

// A call returning R gives Result<R>; one already returning Result<R> is passed through unwrapped.
// The call is not interrupted by cancellation: the awaiting coroutine resumes only when it
// returns, so nothing it borrowed is released under it. Interruptible calls take a
// CancellationToken and poll it.
// With g++ 12, name a capturing lambda before awaiting it; written inside the co_await
// expression (co_await spawn_blocking([conn] {...})), the temporary is destroyed twice.
template <class F>
boost::asio::awaitable<detail::BlockingResult<F>> spawn_blocking(F f) {
    using R = detail::BlockingResult<F>;
    return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(R)>(
        [](auto handler, F call) {
            boost::asio::thread_pool *pool = blocking_pool();
            if (pool == nullptr) {
                detail::complete_later(std::move(handler), R(make_error("the runtime is not running")));
                return;
            }
            // Counts as outstanding work on the coroutine's executor while the call is away.
            auto home = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                            boost::asio::execution::outstanding_work.tracked);
            boost::asio::post(*pool,
                              [handler = std::move(handler), call = std::move(call), home = std::move(home)]() mutable {
                                  detail::complete_later(std::move(handler), detail::run_capturing(std::move(call)));
                              });
        },
        boost::asio::use_awaitable, std::move(f));
}

}  // namespace morvex::runtime

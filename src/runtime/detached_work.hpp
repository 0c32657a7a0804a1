// Waiting for work that cannot be interrupted (a login, say) without being held by it: the work
// runs detached, and the caller goes on without it when a time limit passes (within_deadline) or
// when its own wait is cancelled (abandonable); the work then ends on its own, its result dropped.
// Invariant: the work owns everything it uses (no references into the caller), since it may
// outlive the caller; its result is read only after it signalled its end.
#pragma once

#include "runtime/cancellation_token.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace morvex::runtime {

namespace detail {

template <class T>
struct DetachedWork {
    std::optional<T> result;
    std::exception_ptr failure;
    CancellationToken ended;  // a one-shot "ended" signal, given after `result` or `failure` is written
};

template <class T>
boost::asio::awaitable<void> run_detached(std::shared_ptr<DetachedWork<T>> work, boost::asio::awaitable<T> body) {
    try {
        work->result = co_await std::move(body);
    } catch (...) {
        work->failure = std::current_exception();
    }
    work->ended.cancel();
}

template <class T>
std::shared_ptr<DetachedWork<T>> start_detached(boost::asio::any_io_executor executor, boost::asio::awaitable<T> work) {
    auto detached = std::make_shared<DetachedWork<T>>();
    boost::asio::co_spawn(executor, run_detached(detached, std::move(work)), boost::asio::detached);
    return detached;
}

template <class T>
boost::asio::awaitable<std::optional<T>> wait_on_strand(std::shared_ptr<DetachedWork<T>> work,
                                                        std::chrono::steady_clock::duration limit) {
    namespace asio = boost::asio;
    auto strand = co_await asio::this_coro::executor;
    asio::steady_timer timer(strand, limit);
    auto [order, ended_error, timer_error] = co_await asio::experimental::make_parallel_group(
                                                 work->ended.async_wait(asio::bind_executor(strand, asio::deferred)),
                                                 timer.async_wait(asio::bind_executor(strand, asio::deferred)))
                                                 .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    if (order[0] != 0) co_return std::nullopt;
    co_return std::move(work->result);
}

}  // namespace detail

// The work's result, or nullopt when `limit` passed first (or the work threw).
template <class T>
boost::asio::awaitable<std::optional<T>> within_deadline(std::chrono::steady_clock::duration limit,
                                                         boost::asio::awaitable<T> work) {
    namespace asio = boost::asio;
    auto executor = co_await asio::this_coro::executor;
    auto detached = detail::start_detached(executor, std::move(work));
    co_return co_await asio::co_spawn(asio::make_strand(executor), detail::wait_on_strand(detached, limit),
                                      asio::use_awaitable);
}

// The work's result (or its exception); cancelling this wait ends it at once with
// operation_aborted, and leaves the work to finish on its own.
template <class T>
boost::asio::awaitable<T> abandonable(boost::asio::awaitable<T> work) {
    auto detached = detail::start_detached(co_await boost::asio::this_coro::executor, std::move(work));
    co_await detached->ended.async_wait(boost::asio::use_awaitable);
    if (detached->failure) std::rethrow_exception(detached->failure);
    co_return std::move(*detached->result);
}

}  // namespace morvex::runtime

// within_deadline: waits at most a given time for work that cannot be interrupted (a login, say).
// The work runs detached; when the time passes first the caller goes on without it, and the work
// ends on its own later, its result dropped then.
// Invariant: the work owns everything it uses (no references into the caller), since it may
// outlive the caller; its result is read only after it signalled its end.
#pragma once

#include "runtime/cancellation_token.hpp"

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
#include <memory>
#include <optional>

namespace morvex::runtime {

namespace detail {

template <class T>
struct DetachedWork {
    std::optional<T> result;
    CancellationToken ended;  // a one-shot "ended" signal, given after `result` is written
};

template <class T>
boost::asio::awaitable<void> run_detached(std::shared_ptr<DetachedWork<T>> work, boost::asio::awaitable<T> body) {
    try {
        work->result = co_await std::move(body);
    } catch (...) {
        // A work that threw has no result; the waiter sees it as not ended in time.
    }
    work->ended.cancel();
}

template <class T>
boost::asio::awaitable<std::optional<T>> wait_on_strand(std::shared_ptr<DetachedWork<T>> work,
                                                        std::chrono::steady_clock::duration limit) {
    namespace asio = boost::asio;
    auto strand = co_await asio::this_coro::executor;
    asio::steady_timer timer(strand, limit);
    auto [order, ended_error, timer_error] =
        co_await asio::experimental::make_parallel_group(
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
    auto detached = std::make_shared<detail::DetachedWork<T>>();
    asio::co_spawn(executor, detail::run_detached(detached, std::move(work)), asio::detached);
    co_return co_await asio::co_spawn(asio::make_strand(executor), detail::wait_on_strand(detached, limit),
                                      asio::use_awaitable);
}

}  // namespace morvex::runtime

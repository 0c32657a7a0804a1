// race_with_token: runs work until it finishes or a CancellationToken fires, whichever is first.
// When the token wins, the work is cancelled per operation and awaited to its end, so nothing it
// started outlives the race.
// Invariant: the work and every cancellation signal aimed at it run on one strand; Asio's
// cancellation slots are not thread-safe, and a multi-threaded io_context would otherwise let a
// signal reach the work while it installs its next slot handler.
#pragma once

#include "runtime/cancellation_token.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <variant>

namespace morvex::runtime {

namespace detail {

// co_spawn needs a default-constructible result to report an exception; optional<T> always is.
template <class T>
boost::asio::awaitable<std::optional<T>> as_optional(boost::asio::awaitable<T> work) {
    co_return co_await std::move(work);
}

inline boost::asio::awaitable<std::optional<std::monostate>> as_optional(boost::asio::awaitable<void> work) {
    co_await std::move(work);
    co_return std::monostate{};
}

// Runs on the strand. Both members of the group complete on it, so the group emits its
// cancellation there too.
template <class T>
boost::asio::awaitable<std::optional<T>> race_on_strand(CancellationToken token,
                                                        boost::asio::awaitable<std::optional<T>> work) {
    namespace asio = boost::asio;
    auto strand = co_await asio::this_coro::executor;
    auto [order, work_failure, work_value, wait_error] =
        co_await asio::experimental::make_parallel_group(asio::co_spawn(strand, std::move(work), asio::deferred),
                                                         token.async_wait(asio::bind_executor(strand, asio::deferred)))
            .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    // A result the work produced wins even when the token fired in the same wake-up.
    if (work_value) co_return std::move(work_value);
    // The token fired first: the work's failure is only the echo of its cancellation.
    if (order[0] == 1 && !wait_error) co_return std::nullopt;
    // The work failed on its own, or the race itself was cancelled from outside.
    std::rethrow_exception(work_failure);
}

}  // namespace detail

// nullopt: the token won. A token already cancelled wins at once and the work is never started.
// Exceptions from the work propagate unless the token won first.
template <class T>
boost::asio::awaitable<std::optional<T>> race_with_token(CancellationToken token, boost::asio::awaitable<T> work) {
    if (token.is_cancelled()) co_return std::nullopt;
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    // use_awaitable, not deferred: Boost 1.81 cannot co_await a deferred operation that completes
    // with (exception_ptr, T).
    co_return co_await boost::asio::co_spawn(
        strand, detail::race_on_strand<T>(std::move(token), detail::as_optional(std::move(work))),
        boost::asio::use_awaitable);
}

// For work without a value: true when the work ran to its end, false when the token won.
inline boost::asio::awaitable<bool> race_with_token(CancellationToken token, boost::asio::awaitable<void> work) {
    if (token.is_cancelled()) co_return false;
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    const auto finished = co_await boost::asio::co_spawn(
        strand, detail::race_on_strand<std::monostate>(std::move(token), detail::as_optional(std::move(work))),
        boost::asio::use_awaitable);
    co_return finished.has_value();
}

}  // namespace morvex::runtime

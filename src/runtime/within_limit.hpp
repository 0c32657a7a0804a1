// within_limit: runs work for at most a given time. When the time passes first the work is
// cancelled per operation and awaited to its end, so nothing it started outlives the call.
// Invariant: the deadline's cancellation and the work share one strand, so they never touch one
// cancellation slot at once.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "runtime/on_strand.hpp"
#include "runtime/race_with_token.hpp"

namespace morvex::runtime {

namespace detail {

// Runs on a strand of its own. nullopt: the limit passed first (the work was cancelled and ended).
template <class T>
boost::asio::awaitable<std::optional<T>> race_deadline(std::chrono::steady_clock::duration limit,
                                                       boost::asio::awaitable<std::optional<T>> work) {
    namespace asio = boost::asio;
    auto strand = co_await asio::this_coro::executor;
    asio::steady_timer deadline(strand, limit);
    auto [order, failure, value, deadline_error] = co_await asio::experimental::make_parallel_group(
                                                       asio::co_spawn(strand, std::move(work), asio::deferred),
                                                       deadline.async_wait(asio::deferred))
                                                       .async_wait(asio::experimental::wait_for_one(), asio::deferred);
    // The limit wins when it passed first, even over a failure the work reported on being cut
    // short.
    if (order[0] == 1 && !deadline_error) co_return std::nullopt;
    if (value) co_return std::move(value);
    std::rethrow_exception(failure);
}

}  // namespace detail

// The work's value, or nullopt when `limit` passed first. Exceptions from the work propagate.
template <class T>
boost::asio::awaitable<std::optional<T>> within_limit(std::chrono::steady_clock::duration limit,
                                                      boost::asio::awaitable<T> work) {
    co_return co_await on_strand(detail::race_deadline<T>(limit, detail::as_optional(std::move(work))));
}

}  // namespace morvex::runtime

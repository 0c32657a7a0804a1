// Coroutines driven by the test thread alone on a plain io_context: start one, run everything to
// where it waits, and read its result once it has one. Invariant: outcomes depend only on the order
// of steps, never on the clock, so "still waiting" is an exact observation.
#pragma once

#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "runtime/test_support.hpp"

namespace morvex::db::testing {

// Empty until the coroutine has finished.
template <class T>
using Pending = std::shared_ptr<std::optional<T>>;

namespace detail {
template <class T>
boost::asio::awaitable<void> fill(Pending<T> slot, boost::asio::awaitable<T> work) {
    slot->emplace(co_await std::move(work));
}
}  // namespace detail

template <class T>
Pending<T> start_settled(boost::asio::io_context &io, boost::asio::awaitable<T> work) {
    auto slot = std::make_shared<std::optional<T>>();
    runtime::testing::spawn(io.get_executor(), detail::fill(slot, std::move(work)));
    runtime::testing::settle(io);
    return slot;
}

}  // namespace morvex::db::testing

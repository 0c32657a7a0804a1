// on_strand: runs a coroutine on a strand (a fresh one of the caller's executor, or one shared with
// other work, so the races inside it are serialised) and carries the caller's per-operation
// cancellation to it. Invariant: a cancellation reaches the work only on the strand and only while
// it runs; Asio 1.81's co_spawn instead posts a raw pointer into its handler, which dangles when
// the work finishes first.
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/race_with_token.hpp"
#include "runtime/waiter_queue.hpp"

namespace morvex::runtime {

namespace detail {

// Shared by the caller's cancellation hook and the work's completion; both may outlive the other.
struct StrandHop {
    boost::asio::cancellation_signal signal;
    bool finished = false;  // read and written on the strand only
};

}  // namespace detail

// On a strand the caller names: one that other work shares, so the two are serialised.
template <class Strand, class T>
boost::asio::awaitable<T> on_strand(Strand strand, boost::asio::awaitable<T> work) {
    namespace asio = boost::asio;
    auto wrapped = detail::as_optional(std::move(work));
    auto value =
        co_await asio::async_initiate<decltype(asio::use_awaitable), void(std::exception_ptr, std::optional<T>)>(
            [](auto handler, Strand strand, asio::awaitable<std::optional<T>> work) {
                auto hop = std::make_shared<detail::StrandHop>();
                auto slot = asio::get_associated_cancellation_slot(handler);
                if (slot.is_connected()) {
                    slot.assign([hop, strand](asio::cancellation_type type) {
                        asio::dispatch(strand, [hop, type] {
                            if (!hop->finished) hop->signal.emit(type);
                        });
                    });
                }
                auto finish = [hop, handler = std::move(handler)](std::exception_ptr failure,
                                                                  std::optional<T> result) mutable {
                    hop->finished = true;
                    detail::complete_later(std::move(handler), std::move(failure), std::move(result));
                };
                asio::co_spawn(strand, std::move(work),
                               asio::bind_cancellation_slot(hop->signal.slot(), std::move(finish)));
            },
            asio::use_awaitable, strand, std::move(wrapped));
    co_return std::move(*value);
}

template <class T>
boost::asio::awaitable<T> on_strand(boost::asio::awaitable<T> work) {
    auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
    co_return co_await on_strand(std::move(strand), std::move(work));
}

}  // namespace morvex::runtime

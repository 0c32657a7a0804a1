// run_on: runs a blocking call on an executor the caller owns (a connection's own worker thread)
// and resumes the awaiting coroutine on its executor. Like spawn_blocking, the coroutine resumes
// only when the call has returned, so nothing the call borrowed is released under it; a
// cancellation per operation instead invokes `interrupt`, which asks the call to return early.
// Invariant: `interrupt` may run on any thread and at any time, even after the call returned, so it
// must hold only what stays valid on its own (a shared handle, never a raw pointer); the owner of
// the target joins it before destroying it.
#pragma once

#include "runtime/spawn_blocking.hpp"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/cancellation_type.hpp>

namespace morvex::runtime {

template <class Executor, class F, class Interrupt>
boost::asio::awaitable<detail::BlockingResult<F>> run_on(Executor executor, F f, Interrupt interrupt) {
    using R = detail::BlockingResult<F>;
    return boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void(R)>(
        [](auto handler, Executor target, F call, Interrupt on_cancel) {
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected()) {
                slot.assign([on_cancel = std::move(on_cancel)](boost::asio::cancellation_type) { on_cancel(); });
            }
            auto home = boost::asio::prefer(boost::asio::get_associated_executor(handler),
                                            boost::asio::execution::outstanding_work.tracked);
            // Asio wakes the target's thread only after handing the call over, so the call, and the
            // coroutine it resumes, can finish while this post is still inside the target. Holding
            // work on the target until post() returns keeps its thread running, so an owner that
            // joins the target before destroying it (as ~Connection does) never frees it under us.
            auto busy_target = boost::asio::prefer(std::move(target), boost::asio::execution::outstanding_work.tracked);
            boost::asio::post(busy_target,
                              [handler = std::move(handler), call = std::move(call), home = std::move(home)]() mutable {
                                  auto result = detail::run_capturing(std::move(call));
                                  // The slot belongs to the awaiting coroutine and outlives this operation: our
                                  // handler leaves it, on the coroutine's executor, before the coroutine resumes.
                                  auto resume = [handler = std::move(handler), result = std::move(result)]() mutable {
                                      auto slot = boost::asio::get_associated_cancellation_slot(handler);
                                      if (slot.is_connected()) slot.clear();
                                      std::move(handler)(std::move(result));
                                  };
                                  boost::asio::post(home, std::move(resume));
                              });
        },
        boost::asio::use_awaitable, std::move(executor), std::move(f), std::move(interrupt));
}

}  // namespace morvex::runtime

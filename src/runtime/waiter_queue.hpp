// How the async primitives park a suspended operation and wake it: a FIFO of type-erased
// completions keyed by ticket, and the hook that lets Asio per-operation cancellation withdraw one.
// Invariant: a waiter is completed at most once, outside the owner's mutex, and always by a post
// to its own executor, so a coroutine never resumes inside the frame of whoever woke it.
#pragma once

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/post.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace morvex::runtime::detail {

// Hands the completion to the handler's associated executor. post, not dispatch: waking from a
// runtime thread must not run the woken coroutine inside the waker's call.
template <class Handler, class... Args>
void complete_later(Handler handler, Args... args) {
    boost::asio::post(boost::asio::append(std::move(handler), std::move(args)...));
}

// A parked completion. The concrete handler's executor is captured before erasure because
// any_completion_executor cannot promise blocking.never, and posting through it could run inline.
template <class... Args>
using Completion = boost::asio::any_completion_handler<void(Args...)>;

template <class... Args, class Handler>
Completion<Args...> park(Handler handler) {
    return Completion<Args...>([handler = std::move(handler)](Args... args) mutable {
        complete_later(std::move(handler), std::move(args)...);
    });
}

// Waiters in arrival order. Tickets only grow, so the map's order is the queue's order and a
// cancelled waiter is found by ticket without a scan.
template <class Entry>
class WaiterQueue {
public:
    std::uint64_t push(Entry entry) {
        const std::uint64_t ticket = next_ticket_++;
        entries_.emplace(ticket, std::move(entry));
        return ticket;
    }

    bool empty() const noexcept { return entries_.empty(); }
    Entry &front() { return entries_.begin()->second; }

    Entry pop_front() { return std::move(entries_.extract(entries_.begin()).mapped()); }

    std::optional<Entry> withdraw(std::uint64_t ticket) {
        auto node = entries_.extract(ticket);
        if (node.empty()) return std::nullopt;
        return std::move(node.mapped());
    }

    std::vector<Entry> take_all() {
        std::vector<Entry> all;
        all.reserve(entries_.size());
        for (auto &entry : entries_) all.push_back(std::move(entry.second));
        entries_.clear();
        return all;
    }

private:
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t next_ticket_ = 0;
};

// Installed in the waiting operation's cancellation slot. The owner is held weakly because the
// slot can outlive both the wait (slots are cleared lazily) and the primitive itself; a ticket
// that is no longer queued means the waiter was already woken, and the signal is ignored.
template <class Owner>
class WithdrawOnCancel {
public:
    WithdrawOnCancel(std::weak_ptr<Owner> owner, std::uint64_t ticket) : owner_(std::move(owner)), ticket_(ticket) {}

    void operator()(boost::asio::cancellation_type_t) const {
        if (auto owner = owner_.lock()) owner->withdraw(ticket_);
    }

private:
    std::weak_ptr<Owner> owner_;
    std::uint64_t ticket_;
};

// Call with the owner's mutex held, right after queueing: the waiter cannot be woken (and its
// coroutine cannot clear the slot) before the hook is in place.
template <class Slot, class Owner>
void withdraw_on_cancel(Slot &slot, std::weak_ptr<Owner> owner, std::uint64_t ticket) {
    if (slot.is_connected()) slot.template emplace<WithdrawOnCancel<Owner>>(std::move(owner), ticket);
}

}  // namespace morvex::runtime::detail

// BoundedChannel: carries values from one producing coroutine to one consumer on a plain thread
// (typically the blocking pool). The producer suspends while the buffer is full; the consumer
// blocks. Each end is an RAII handle that closes its side when dropped, and closing either side
// wakes the other: a consumer that gives up (say, a failed export write) makes the next send fail.
// Invariant: a parked send exists only while the buffer is full, and values leave in the order
// they were sent.
#pragma once

#include "runtime/waiter_queue.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <algorithm>
#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace morvex::runtime {

template <class T>
class BoundedChannel : public std::enable_shared_from_this<BoundedChannel<T>> {
    struct Private {
        explicit Private() = default;
    };

public:
    class Sender;
    class Receiver;

    // capacity: how many values wait in the buffer before send suspends. There is no rendezvous
    // mode; 0 is taken as 1.
    static std::pair<Sender, Receiver> open(std::size_t capacity) {
        auto channel = std::make_shared<BoundedChannel>(Private{}, std::max<std::size_t>(capacity, 1));
        return {Sender(channel), Receiver(channel)};
    }

    BoundedChannel(Private, std::size_t capacity) : capacity_(capacity) {}

    // Move-only; dropping it closes the sending side. A moved-from handle may only be destroyed
    // or assigned to.
    class Sender {
    public:
        Sender(Sender &&) noexcept = default;
        Sender &operator=(Sender &&other) noexcept {
            if (this != &other) {
                close();
                channel_ = std::move(other.channel_);
            }
            return *this;
        }
        ~Sender() { close(); }

        // Completes with (success, true) once the value is in the channel, (success, false) when
        // the receiving end or this sender is closed (the value is dropped), or
        // (operation_aborted, false) when cancelled per operation while waiting for room (the
        // value is dropped and the channel stays usable).
        template <class CompletionToken>
        auto async_send(T value, CompletionToken &&token) {
            return boost::asio::async_initiate<CompletionToken, void(boost::system::error_code, bool)>(
                [](auto handler, std::shared_ptr<BoundedChannel> channel, T sent) {
                    channel->start_send(std::move(sent), std::move(handler));
                },
                token, channel_, std::move(value));
        }

        boost::asio::awaitable<bool> send(T value) { return async_send(std::move(value), boost::asio::use_awaitable); }

        // The receiver drains what was already sent, then sees the end. Idempotent.
        void close() {
            if (channel_) channel_->close_sender();
        }

    private:
        friend class BoundedChannel;
        explicit Sender(std::shared_ptr<BoundedChannel> channel) : channel_(std::move(channel)) {}
        std::shared_ptr<BoundedChannel> channel_;
    };

    // Move-only; dropping it closes the receiving side. A moved-from handle may only be
    // destroyed or assigned to.
    class Receiver {
    public:
        Receiver(Receiver &&) noexcept = default;
        Receiver &operator=(Receiver &&other) noexcept {
            if (this != &other) {
                close();
                channel_ = std::move(other.channel_);
            }
            return *this;
        }
        ~Receiver() { close(); }

        // Blocks the calling thread, so never call it on a runtime thread. nullopt once the
        // sender is closed and the buffer drained, or once this receiver is closed.
        std::optional<T> receive() { return channel_->receive(); }

        // Drops whatever is buffered and fails the waiting and all later sends. Idempotent.
        void close() {
            if (channel_) channel_->close_receiver();
        }

    private:
        friend class BoundedChannel;
        explicit Receiver(std::shared_ptr<BoundedChannel> channel) : channel_(std::move(channel)) {}
        std::shared_ptr<BoundedChannel> channel_;
    };

private:
    template <class>
    friend class detail::WithdrawOnCancel;

    struct ParkedSend {
        T value;
        detail::Completion<boost::system::error_code, bool> complete;
    };

    template <class Handler>
    void start_send(T value, Handler handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(mutex_);
        if (sender_closed_ || receiver_closed_) {
            lock.unlock();
            detail::complete_later(std::move(handler), boost::system::error_code{}, false);
            return;
        }
        if (buffer_.size() < capacity_) {
            buffer_.push_back(std::move(value));
            lock.unlock();
            readable_.notify_one();
            detail::complete_later(std::move(handler), boost::system::error_code{}, true);
            return;
        }
        assert(buffer_.size() == capacity_ && "a send parks only while the buffer is full");
        const auto ticket = parked_.push(
            ParkedSend{std::move(value), detail::park<boost::system::error_code, bool>(std::move(handler))});
        detail::withdraw_on_cancel(slot, this->weak_from_this(), ticket);
    }

    std::optional<T> receive() {
        std::unique_lock lock(mutex_);
        readable_.wait(lock, [this] { return !buffer_.empty() || sender_closed_ || receiver_closed_; });
        if (receiver_closed_ || buffer_.empty()) return std::nullopt;
        std::optional<T> item(std::move(buffer_.front()));
        buffer_.pop_front();
        if (parked_.empty()) return item;
        // Room was made: the oldest parked send moves into the buffer and its sender resumes.
        assert(buffer_.size() + 1 == capacity_ && "sends were parked while the buffer had room");
        auto next = parked_.pop_front();
        buffer_.push_back(std::move(next.value));
        lock.unlock();
        std::move(next.complete)(boost::system::error_code{}, true);
        return item;
    }

    void close_sender() {
        close_side([this] { sender_closed_ = true; });
    }
    void close_receiver() {
        close_side([this] { receiver_closed_ = true; });
    }

    template <class MarkClosed>
    void close_side(MarkClosed mark_closed) {
        std::deque<T> dropped;
        std::vector<ParkedSend> failed;
        {
            std::lock_guard lock(mutex_);
            mark_closed();
            // Values sent before the sender closed still reach the receiver; nothing reaches a
            // closed receiver.
            if (receiver_closed_) dropped.swap(buffer_);
            failed = parked_.take_all();
        }
        readable_.notify_all();
        for (auto &send : failed) std::move(send.complete)(boost::system::error_code{}, false);
    }

    void withdraw(std::uint64_t ticket) {
        std::unique_lock lock(mutex_);
        auto withdrawn = parked_.withdraw(ticket);
        lock.unlock();
        if (withdrawn)
            std::move(withdrawn->complete)(boost::system::error_code(boost::asio::error::operation_aborted), false);
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    std::condition_variable readable_;
    std::deque<T> buffer_;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;
    detail::WaiterQueue<ParkedSend> parked_;
};

}  // namespace morvex::runtime

// BoundedChannel: back-pressure at capacity, the end seen from either side when the other closes
// or is dropped, withdrawal of a cancelled send, and a producer/consumer pair across threads.
#include "runtime/bounded_channel.hpp"
#include "runtime/block_on.hpp"
#include "runtime/spawn_blocking.hpp"
#include "runtime/test_support.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace morvex::runtime {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using testing::HangGuard;
using testing::settle;
using Channel = BoundedChannel<int>;

// Sends first..last in order, recording each send's answer; stops at the first refusal.
asio::awaitable<void> produce(Channel::Sender tx, int first, int last, std::vector<bool> &answers) {
    for (int value = first; value <= last; ++value) {
        // The answer is true once the value is accepted into the channel and false when the
        // channel has closed; a full buffer suspends the coroutine here instead of giving an
        // answer.
        answers.push_back(co_await tx.send(value));
        if (!answers.back()) co_return;
    }
}

TEST(BoundedChannel, TheSenderWaitsWhileTheBufferIsFull) {
    asio::io_context io;
    auto [tx, rx] = Channel::open(2);
    std::vector<bool> answers;
    testing::spawn(io.get_executor(), produce(std::move(tx), 1, 5, answers));
    settle(io);
    EXPECT_EQ(answers.size(), 2u) << "the third send should wait for room";

    std::vector<int> received;
    // With room for two, sends 1 and 2 are answered before anything is received. Each of the first
    // three receives frees one place, which lets one waiting send finish: 3, 4, then 5 answers.
    // The last two receives only drain the buffer, as nothing is left to send.
    for (std::size_t expected_answers : {3u, 4u, 5u, 5u, 5u}) {
        // receive() blocks its thread, and this thread also drives the context, so a value must
        // already be buffered whenever it is called here. The settle after each receive refills
        // the buffer for the next one.
        received.push_back(*rx.receive());
        settle(io);
        EXPECT_EQ(answers.size(), expected_answers) << "after receiving " << received.size();
    }
    EXPECT_EQ(received, (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(answers, std::vector<bool>(5, true));
    EXPECT_EQ(rx.receive(), std::nullopt) << "the producer's sender was dropped when it finished";
}

TEST(BoundedChannel, ClosingTheSenderLetsTheReceiverDrainThenEnd) {
    struct Case {
        const char *label;
        // Takes the optional rather than the sender itself, so that one case can close the handle
        // and the other can destroy it.
        std::function<void(std::optional<Channel::Sender> &)> close;
    } cases[] = {
        {"close()", [](std::optional<Channel::Sender> &tx) { tx->close(); }},
        {"handle dropped", [](std::optional<Channel::Sender> &tx) { tx.reset(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        asio::io_context io;
        auto [sender, rx] = Channel::open(4);
        std::optional<Channel::Sender> tx(std::move(sender));
        std::vector<bool> answers;
        // The coroutine lambda takes its references as parameters, not captures: the lambda object
        // is gone after this statement, while parameters live in the coroutine frame. The sender
        // is passed by reference so that the end of the coroutine does not drop it; closing it is
        // left to the case.
        testing::spawn(io.get_executor(), [](Channel::Sender &tx, std::vector<bool> &answers) -> asio::awaitable<void> {
            for (int value : {1, 2, 3}) answers.push_back(co_await tx.send(value));
        }(*tx, answers));
        settle(io);
        // Three values fit into a buffer of four, so all the sends finish without a receive and
        // the values are still buffered when the sender closes.
        ASSERT_EQ(answers, std::vector<bool>(3, true));
        c.close(tx);
        EXPECT_EQ(rx.receive(), 1);
        EXPECT_EQ(rx.receive(), 2);
        EXPECT_EQ(rx.receive(), 3);
        EXPECT_EQ(rx.receive(), std::nullopt);
        EXPECT_EQ(rx.receive(), std::nullopt) << "the end is final";
    }
}

TEST(BoundedChannel, ClosingTheReceiverFailsTheWaitingSendAndEveryLaterOne) {
    struct Case {
        const char *label;
        std::function<void(std::optional<Channel::Receiver> &)> close;
    } cases[] = {
        {"close()", [](std::optional<Channel::Receiver> &rx) { rx->close(); }},
        {"handle dropped", [](std::optional<Channel::Receiver> &rx) { rx.reset(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        asio::io_context io;
        auto [tx, receiver] = Channel::open(1);
        std::optional<Channel::Receiver> rx(std::move(receiver));
        std::vector<bool> answers;
        testing::spawn(io.get_executor(), produce(std::move(tx), 1, 3, answers));
        settle(io);
        ASSERT_EQ(answers, std::vector<bool>{true}) << "the second send should be waiting";
        c.close(rx);
        settle(io);
        // The waiting send of 2 is answered with false, and produce stops there, so 3 is never
        // tried and adds no third answer.
        EXPECT_EQ(answers, (std::vector<bool>{true, false}));
        // After a reset there is no receiver left to ask, so only the close() case goes on.
        if (rx) {
            EXPECT_EQ(rx->receive(), std::nullopt) << "a closed receiver drops what was buffered";
        }
    }
}

// Borrows the sender, unlike produce, which owns its own: the channel stays open when this
// coroutine ends, and several sends can share one handle.
asio::awaitable<void> send_one(Channel::Sender &tx, int value, std::vector<bool> &answers) {
    answers.push_back(co_await tx.send(value));
}

TEST(BoundedChannel, ACancelledSendDropsOnlyItsOwnValue) {
    asio::io_context io;
    auto [tx, rx] = Channel::open(1);
    std::vector<bool> answers;
    testing::spawn(io.get_executor(), send_one(tx, 1, answers));
    settle(io);

    asio::cancellation_signal give_up;
    std::optional<std::pair<error_code, bool>> withdrawn;
    // Value 1 fills the only place, so this send has to wait, and the send of 3 started next
    // queues behind it. Withdrawing the middle one shows whether its neighbours on both sides are
    // left alone.
    tx.async_send(2, asio::bind_cancellation_slot(
                         give_up.slot(),
                         asio::bind_executor(io, [&](error_code ec, bool sent) { withdrawn.emplace(ec, sent); })));
    testing::spawn(io.get_executor(), send_one(tx, 3, answers));
    settle(io);
    give_up.emit(asio::cancellation_type::terminal);
    settle(io);
    ASSERT_TRUE(withdrawn);
    // A withdrawn send reports an error code along with false.
    EXPECT_EQ(withdrawn->first, asio::error::operation_aborted);
    EXPECT_FALSE(withdrawn->second);

    EXPECT_EQ(rx.receive(), 1);
    // The receive freed the only place; the waiting send of 3 takes it here, before the next
    // receive, which would otherwise block this thread.
    settle(io);
    EXPECT_EQ(rx.receive(), 3);
    settle(io);
    // Only 1 and 3 are recorded here, since the withdrawn send answered through its own handler.
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
}

// Here the sending side closes while one of its own sends waits. The value already buffered must
// still be delivered, whereas the one still waiting for room is refused and never reaches the
// receiver.
TEST(BoundedChannel, ClosingTheSenderFailsItsWaitingSend) {
    asio::io_context io;
    auto [tx, rx] = Channel::open(1);
    std::vector<bool> answers;
    testing::spawn(io.get_executor(), send_one(tx, 1, answers));
    testing::spawn(io.get_executor(), send_one(tx, 2, answers));
    settle(io);
    ASSERT_EQ(answers, std::vector<bool>{true});
    tx.close();
    settle(io);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(rx.receive(), 1);
    EXPECT_EQ(rx.receive(), std::nullopt);
}

TEST(BoundedChannel, ABlockedReceiverWakesWhenTheSenderCloses) {
    // Whether the consumer is already parked when the sender closes is up to the scheduler; the
    // rounds make the parked case all but certain, and a missed wake-up hangs the test.
    HangGuard guard;
    for (int round = 0; round < 50; ++round) {
        auto [tx, rx] = Channel::open(1);
        std::atomic<bool> receiving{false};
        // The outer optional tells whether receive() has returned at all, the inner one is what it
        // returned; a single optional could not tell the end of the channel from a call that never
        // came back.
        std::optional<std::optional<int>> seen;
        std::thread consumer([&seen, &receiving, &receiver = rx] {
            // Set just before the blocking call, so it shows only that the consumer is about to
            // wait, not that it is waiting.
            receiving = true;
            seen = receiver.receive();
        });
        while (!receiving) std::this_thread::yield();
        tx.close();
        // The join orders the consumer's plain write to seen before the checks below.
        consumer.join();
        ASSERT_TRUE(seen);
        EXPECT_EQ(*seen, std::nullopt);
    }
}

// Owns its sender, so returning for either reason closes the sending side. The plain counter is
// read by the test only after the coroutine's future is ready.
asio::awaitable<void> produce_until_refused(Channel::Sender tx, int count, int &accepted) {
    for (int value = 0; value < count; ++value) {
        if (!co_await tx.send(value)) co_return;
        ++accepted;
    }
}

Result<void> consume(Channel::Receiver rx, int keep, std::vector<int> &received) {
    while (static_cast<int>(received.size()) < keep) {
        auto value = rx.receive();
        // An empty value means that the sender has ended and the buffer is drained, so fewer than
        // keep values may have been received.
        if (!value) break;
        received.push_back(*value);
    }
    return ok();  // rx is dropped here, closing the receiving end
}

TEST(BoundedChannel, ProducerOnTheRuntimeConsumerOnTheBlockingPool) {
    struct Case {
        const char *label;
        int produced;
        int consumer_keeps;
    } cases[] = {
        {"consumer reads to the end", 5000, 5000},
        {"consumer gives up early, producer's next send fails", 5000, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        HangGuard guard;
        Runtime runtime({.worker_threads = 4, .blocking_threads = 2});
        auto [tx, rx] = Channel::open(4);
        int accepted = 0;
        std::vector<int> received;
        auto producer = asio::co_spawn(runtime.executor(), produce_until_refused(std::move(tx), c.produced, accepted),
                                       asio::use_future);
        // receive() holds its thread while it waits, so the consumer runs on the blocking pool
        // rather than on a worker that the producer may need. The lambda is mutable because it
        // moves the receiver on into consume, which drops it on return.
        auto consumed = block_on(runtime, spawn_blocking([&, rx = std::move(rx)]() mutable {
                                     return consume(std::move(rx), c.consumer_keeps, received);
                                 }));
        // In the early case this returns only because the dropped receiver makes a send fail;
        // otherwise the producer would wait for room forever. It also makes accepted safe to read.
        producer.get();
        EXPECT_TRUE(consumed.ok());
        ASSERT_EQ(static_cast<int>(received.size()), c.consumer_keeps);
        for (int i = 0; i < c.consumer_keeps; ++i) ASSERT_EQ(received[i], i) << "out of order at " << i;
        // Whatever was accepted beyond what the consumer kept was in the buffer when it gave up.
        EXPECT_GE(accepted, c.consumer_keeps);
        // The 4 is the capacity given to open(). A consumer that keeps 100 values therefore leaves
        // accepted between 100 and 104.
        EXPECT_LE(accepted, c.consumer_keeps + 4);
    }
}

}  // namespace
}  // namespace morvex::runtime

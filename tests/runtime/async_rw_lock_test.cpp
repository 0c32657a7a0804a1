// AsyncRwLock: who holds the lock after each release, for scripted request sequences; withdrawal
// of a queued writer; a writer facing a steady stream of readers; exclusion under contention.
#include "runtime/async_rw_lock.hpp"
#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/test_support.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <latch>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace morvex::runtime {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using testing::HangGuard;
using testing::settle;

// One scripted requester: takes the lock, then holds it until told to let go.
struct Requester {
    // Serves as a one-shot signal to end the hold, not to abort the request: it is awaited only
    // once the lock has been granted.
    CancellationToken let_go;
    // A plain bool is enough because these coroutines run on the test's own thread, inside
    // settle().
    bool holding = false;
};

// Any kind other than 'R' asks for the write lock. The guard lives inside its branch, so the lock
// is released just before holding is cleared; no suspension lies between the two, so holders()
// cannot see one without the other after a settle.
asio::awaitable<void> hold_until_told(AsyncRwLock &lock, char kind, Requester &me) {
    if (kind == 'R') {
        auto guard = co_await lock.read();
        me.holding = true;
        co_await me.let_go.cancelled();
    } else {
        auto guard = co_await lock.write();
        me.holding = true;
        co_await me.let_go.cancelled();
    }
    me.holding = false;
}

std::set<int> holders(const std::vector<Requester> &requesters) {
    std::set<int> ids;
    for (int i = 0; i < static_cast<int>(requesters.size()); ++i)
        if (requesters[i].holding) ids.insert(i);
    return ids;
}

TEST(AsyncRwLock, AdmitsInRequestOrder) {
    // Releases the named holders together, then states the full set of ids that must hold the
    // lock, so both a missing and an extra admission are caught.
    struct Step {
        std::set<int> release;
        std::set<int> then_holding;
    };
    struct Case {
        const char *label;
        std::string requests;  // R = read, W = write, in the order they are made
        std::set<int> holding_at_first;
        // An id is the position of the letter in the request string. In "WRRWR", 0 writes first;
        // its release admits readers 1 and 2 together while writer 3 waits. Releasing 2 changes
        // nothing else, as reader 1 still holds. Releasing 1 admits 3, and only the release of 3
        // admits reader 4, which had asked after it.
        std::vector<Step> steps;
    } cases[] = {
        {"readers share while no writer waits", "RRR", {0, 1, 2}, {{{0, 1, 2}, {}}}},
        {"a writer waits for every admitted reader", "RRW", {0, 1}, {{{0}, {1}}, {{1}, {2}}}},
        {"a queued writer holds back later readers", "RWR", {0}, {{{0}, {1}}, {{1}, {2}}}},
        {"readers behind a writer are admitted together",
         "WRRWR",
         {0},
         {{{0}, {1, 2}}, {{2}, {1}}, {{1}, {3}}, {{3}, {4}}}},
        {"writers take turns in request order", "WWW", {0}, {{{0}, {1}}, {{1}, {2}}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        asio::io_context io;
        AsyncRwLock lock;
        // Sized once and never grown, because each coroutine keeps a reference to its own element
        // and a reallocation would leave it dangling.
        std::vector<Requester> requesters(c.requests.size());
        for (std::size_t i = 0; i < c.requests.size(); ++i) {
            testing::spawn(io.get_executor(), hold_until_told(lock, c.requests[i], requesters[i]));
            settle(io);  // this request is in before the next one is made
        }
        EXPECT_EQ(holders(requesters), c.holding_at_first);
        for (const auto &step : c.steps) {
            // All releases of a step are signalled before the context runs, so the outcome is that
            // of the whole step and not of its first release.
            for (int id : step.release) requesters[id].let_go.cancel();
            settle(io);
            EXPECT_EQ(holders(requesters), step.then_holding);
        }
    }
}

// Needs a writer queued between two readers: the second reader is kept out only by that writer, so
// its withdrawal alone must let the reader in, without anyone releasing the lock.
TEST(AsyncRwLock, WithdrawingAQueuedWriterLetsTheReadersBehindItIn) {
    asio::io_context io;
    AsyncRwLock lock;
    std::vector<Requester> readers(2);
    testing::spawn(io.get_executor(), hold_until_told(lock, 'R', readers[0]));
    settle(io);
    asio::cancellation_signal give_up;
    std::optional<error_code> writer_outcome;
    lock.async_write(asio::bind_cancellation_slot(
        give_up.slot(), asio::bind_executor(io, [&](error_code ec, AsyncRwLock::WriteGuard) { writer_outcome = ec; })));
    testing::spawn(io.get_executor(), hold_until_told(lock, 'R', readers[1]));
    settle(io);
    // Only a reader holds the lock, yet the second reader waits, which proves that the writer is
    // really queued before it is withdrawn.
    EXPECT_EQ(holders(readers), std::set<int>{0});

    give_up.emit(asio::cancellation_type::terminal);
    settle(io);
    ASSERT_TRUE(writer_outcome);
    EXPECT_EQ(*writer_outcome, asio::error::operation_aborted);
    EXPECT_EQ(holders(readers), (std::set<int>{0, 1}));
    // Lets both coroutines finish while the lock and their requesters still exist.
    for (auto &reader : readers) reader.let_go.cancel();
    settle(io);
}

// Each reader takes the lock again and again until the writer has been through. The hop made while
// holding it gives other readers time to get in, which is what makes the holds overlap.
asio::awaitable<void> read_until(AsyncRwLock &lock, std::atomic<bool> &writer_done, std::latch &stopped) {
    while (!writer_done.load()) {
        auto guard = co_await lock.read();
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    }
    stopped.count_down();
}

asio::awaitable<void> write_once(AsyncRwLock &lock, std::atomic<bool> &writer_done) {
    auto guard = co_await lock.write();
    // Set while the write lock is still held, so the readers stop only after a real admission.
    writer_done = true;
}

TEST(AsyncRwLock, AWriterIsNotStarvedByAStreamOfReaders) {
    // The readers' holds overlap without a gap, so a lock that let readers in past a waiting
    // writer would never admit it, and the test would hang.
    HangGuard guard;
    Runtime runtime({.worker_threads = 4, .blocking_threads = 1});
    AsyncRwLock lock;
    constexpr int readers = 6;
    std::atomic<bool> writer_done{false};
    std::latch stopped(readers);
    for (int i = 0; i < readers; ++i) testing::spawn(runtime.executor(), read_until(lock, writer_done, stopped));
    block_on(runtime, write_once(lock, writer_done));
    // The readers refer to the lock and the flag, both local to the test, so it must not end
    // before each of them has left its loop.
    stopped.wait();
}

// Counts who is inside at the moment. The counters are atomic so that they stay reliable even if
// the lock fails to exclude, which is the very case they have to report.
struct Occupancy {
    std::atomic<int> readers{0};
    std::atomic<int> writers{0};
};

asio::awaitable<void> mixed_use(AsyncRwLock &lock, int id, Occupancy &inside, long &shared_value, std::latch &done) {
    for (int round = 0; round < 200; ++round) {
        // Over any four rounds in a row a task writes once and reads three times. Task 1, for
        // example, writes in rounds 3, 7, up to 199, which is 50 of its 200. Ids that differ by
        // four, such as 1 and 5, write in the same rounds, so writers also compete with each
        // other.
        if ((id + round) % 4 == 0) {
            auto guard = co_await lock.write();
            EXPECT_EQ(++inside.writers, 1);
            EXPECT_EQ(inside.readers.load(), 0);
            const long seen = shared_value;
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            shared_value = seen + 1;
            --inside.writers;
        } else {
            auto guard = co_await lock.read();
            ++inside.readers;
            EXPECT_EQ(inside.writers.load(), 0);
            // The value is not checked, since it depends on timing. The plain, unsynchronised read
            // is there so that a data race detector can notice a writer overlapping this reader.
            [[maybe_unused]] const long seen = shared_value;
            co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
            --inside.readers;
        }
    }
    done.count_down();
}

TEST(AsyncRwLock, ExcludesWritersUnderContention) {
    HangGuard guard;
    Runtime runtime({.worker_threads = 4, .blocking_threads = 1});
    AsyncRwLock lock;
    constexpr int tasks = 8;
    Occupancy inside;
    long shared_value = 0;
    std::latch done(tasks);
    for (int id = 0; id < tasks; ++id)
        testing::spawn(runtime.executor(), mixed_use(lock, id, inside, shared_value, done));
    done.wait();
    // Each of the 8 tasks writes in 50 rounds, so 400 increments must survive; two overlapping
    // writers could lose one.
    EXPECT_EQ(shared_value, tasks * 200 / 4);
}

}  // namespace
}  // namespace morvex::runtime

// ConnectionPool over the fake family: lazy opening and reuse, the bound and the arrival order of
// waiters, liveness, idle and lifetime expiry, the deadline, the closed state, and acquisitions
// abandoned at every point where they wait without losing a slot or a connection.
#include "db/connection_pool.hpp"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "db/cancel.hpp"
#include "db/db_test_support.hpp"
#include "support/fake_connection_family.hpp"
#include "support/one_thread.hpp"

namespace morvex::db {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Pool = ConnectionPool<FakeFamily>;
using Lease = PooledConnection<FakeFamily>;

// Runs ConnectionPool against a FakeServer that numbers its connections from 1 and records what
// was opened, checked and closed, so an id tells whether a connection was reused or replaced.
// PoolOnOneThread moves work forward when a test starts something or calls settle, which makes
// "still waiting" a fact that can be checked. PoolOnRuntime runs the same pool on worker threads
// for deadlines, background closing and parallel use. A connection goes back when its Lease is
// destroyed, so scopes and reset() decide when that happens.
constexpr auto never = std::chrono::hours(24);

// PoolSettings takes the bound, the acquire timeout, the idle limit and the lifetime, in that
// order. The last two are a day here, so nothing expires during a test unless it builds its own
// settings.
PoolSettings limits(std::size_t max, std::chrono::steady_clock::duration acquire_timeout = never) {
    return PoolSettings{max, acquire_timeout, never, never};
}

// The pool driven by the test thread alone, so arrival order and "still waiting" are exact.
class PoolOnOneThread : public ::testing::Test {
protected:
    template <class T>
    Pending<T> spawn(boost::asio::awaitable<T> work) {
        return start_settled(io_, std::move(work));
    }
    void settle() { runtime::testing::settle(io_); }

    Pool connect(PoolSettings settings) {
        auto connected = spawn(Pool::connect(FakeFamily{server_, "fake"}, settings));
        EXPECT_TRUE(connected->has_value() && (*connected)->ok());
        return (*connected)->value();
    }
    // For places where a connection must be had without waiting; an acquisition that queues fails
    // the check. The Lease is moved out, so the caller decides when it goes back.
    Lease take(const Pool &pool) {
        auto acquired = spawn(pool.acquire());
        EXPECT_TRUE(acquired->has_value() && (*acquired)->ok()) << "no connection at once";
        return std::move(**acquired).value();
    }
    // Starts an acquisition, lets it reach where it waits, cancels it and checks that it gave up.
    void abandon_acquisition(const Pool &pool) {
        runtime::CancellationToken token;
        auto abandoned = spawn(race_with_cancel(token, pool.acquire()));
        EXPECT_FALSE(abandoned->has_value());
        token.cancel();
        settle();
        ASSERT_TRUE(abandoned->has_value());
        EXPECT_EQ((*abandoned)->message(), "Query cancelled");
    }
    // Gives 0 while still waiting, -1 after a failure and otherwise the connection's number.
    // Numbers start at 1, so 0 is never a real one.
    static int id_of(const Pending<Result<Lease>> &pending) {
        if (!pending->has_value()) return 0;
        if (!(*pending)->ok()) return -1;
        return (**pending)->operator->()->id();
    }

    runtime::testing::HangGuard hang_guard_;
    boost::asio::io_context io_;
    std::shared_ptr<FakeServer> server_ = std::make_shared<FakeServer>();
};

TEST_F(PoolOnOneThread, OpensOneConnectionUpFrontAndReusesIt) {
    auto pool = connect(limits(4));
    EXPECT_EQ(server_->opened(), 1u);
    for (int round = 0; round < 3; ++round) {
        auto lease = take(pool);
        EXPECT_EQ(lease->id(), 1);
    }
    EXPECT_EQ(server_->opened(), 1u);
    EXPECT_EQ(server_->check_started.count(), 3u) << "every reuse is checked first";
}

TEST_F(PoolOnOneThread, WaitersAreServedInArrivalOrderWithinTheBound) {
    auto pool = connect(limits(2));
    std::optional<Lease> first = take(pool);
    std::optional<Lease> second = take(pool);
    EXPECT_EQ(server_->opened(), 2u);
    auto a = spawn(pool.acquire());
    auto b = spawn(pool.acquire());
    auto c = spawn(pool.acquire());
    EXPECT_EQ(id_of(a) + id_of(b) + id_of(c), 0) << "nobody gets a third connection";

    first.reset();
    settle();
    EXPECT_EQ(id_of(a), 1);
    EXPECT_EQ(id_of(b), 0);
    second.reset();
    settle();
    EXPECT_EQ(id_of(b), 2);
    EXPECT_EQ(id_of(c), 0);
    // Emptying the optional destroys the Result and the Lease in it, so connection 1 goes back and
    // c, the last in the queue, gets it.
    a->reset();
    settle();
    EXPECT_EQ(id_of(c), 1);
    EXPECT_EQ(server_->opened(), 2u);
}

TEST_F(PoolOnOneThread, ANewcomerDoesNotTakeWhatAWaiterIsOwed) {
    auto pool = connect(limits(1));
    std::optional<Lease> held = take(pool);
    auto waiter = spawn(pool.acquire());
    held.reset();  // returned and handed to the waiter before the newcomer below runs
    auto newcomer = spawn(pool.acquire());
    EXPECT_EQ(id_of(waiter), 1);
    EXPECT_EQ(id_of(newcomer), 0);
}

TEST_F(PoolOnOneThread, AConnectionMarkedForCloseIsClosedAndItsSlotReopened) {
    auto pool = connect(limits(1));
    std::optional<Lease> held = take(pool);
    auto waiter = spawn(pool.acquire());
    // Takes effect when the lease is returned. With a bound of 1 the waiter cannot get a second
    // connection before this one gives up its slot.
    held->mark_for_close();
    held.reset();
    settle();
    EXPECT_EQ(server_->closed(), std::vector<int>{1});
    EXPECT_EQ(id_of(waiter), 2) << "the waiter opens a replacement in the freed slot";
}

TEST_F(PoolOnOneThread, ADeadIdleConnectionIsClosedAndAnotherHandedOut) {
    struct Case {
        const char *label;
        bool close_first;  // leaves connection 2 as the only idle one
        int dead;
        int handed_out;
        std::vector<int> closed;
    };
    // First case: 1 is next in line and dead, so it is closed and the idle 2 is handed out. Second
    // case: 1 was closed on return, 2 is the sole idle one and dead, so 3 is opened and both 1 and
    // 2 are closed.
    for (const auto &c : {Case{"another idle one", false, 1, 2, {1}}, Case{"a new one", true, 2, 3, {1, 2}}}) {
        SCOPED_TRACE(c.label);
        server_ = std::make_shared<FakeServer>();
        auto pool = connect(limits(2));
        {
            auto one = take(pool);
            auto two = take(pool);
            if (c.close_first) one.mark_for_close();
        }  // two is returned first, so one would be handed out next
        settle();
        server_->mark_dead(c.dead);
        auto lease = take(pool);
        EXPECT_EQ(lease->id(), c.handed_out);
        EXPECT_EQ(server_->closed(), c.closed);
    }
}

TEST_F(PoolOnOneThread, AnOpenFailureIsTheFamilysMessageAndFreesItsSlot) {
    const std::string refused = "connection to server at \"db\" (10.0.0.1), port 5432 failed: Connection refused";
    server_->fail_opens(refused);
    auto first = spawn(Pool::connect(FakeFamily{server_, "fake"}, limits(1)));
    ASSERT_TRUE(first->has_value());
    ASSERT_FALSE((*first)->ok());
    EXPECT_EQ((*first)->message(), refused);
    EXPECT_EQ(server_->alive(), 0u);

    server_->fail_opens(std::nullopt);
    auto pool = connect(limits(1));
    // The idle connection is dead and the bound is 1, so the acquisition has to open a
    // replacement, and that open fails. If it kept the slot, the take below would find no room.
    server_->mark_dead(1);
    server_->fail_opens(refused);
    auto failed = spawn(pool.acquire());
    ASSERT_TRUE(failed->has_value());
    EXPECT_EQ((*failed)->message(), refused);
    server_->fail_opens(std::nullopt);
    EXPECT_EQ(take(pool)->id(), 2) << "the failed open gave its slot back";
}

TEST_F(PoolOnOneThread, AConnectionPastItsLifetimeIsNeverReused) {
    // With a lifetime of zero, even the connection opened up front is too old by the time connect
    // hands it to the pool.
    auto pool = connect(PoolSettings{1, never, never, 0s});
    settle();
    EXPECT_EQ(server_->closed(), std::vector<int>{1}) << "closed on return instead of kept";
    { EXPECT_EQ(take(pool)->id(), 2); }
    settle();
    EXPECT_EQ(server_->closed(), (std::vector<int>{1, 2}));
}

// The parameter is a copy of the pool that shares its state, so closing it closes the test's pool
// too. The true has no meaning beyond showing that close has ended.
boost::asio::awaitable<bool> close_pool(Pool pool) {
    co_await pool.close();
    co_return true;
}

TEST_F(PoolOnOneThread, ClosingFailsWaitersAndLaterAcquisitionsAndWaitsForLentConnections) {
    auto pool = connect(limits(2));
    std::optional<Lease> one = take(pool);
    std::optional<Lease> two = take(pool);
    auto waiter = spawn(pool.acquire());
    // Starts while both connections are lent: the waiter is refused at once, but close itself goes
    // on waiting until both have come back.
    auto closing = spawn(close_pool(pool));
    ASSERT_TRUE(waiter->has_value());
    EXPECT_EQ((*waiter)->message(), "attempted to acquire a connection on a closed pool");
    auto later = spawn(pool.acquire());
    ASSERT_TRUE(later->has_value());
    EXPECT_EQ((*later)->message(), "attempted to acquire a connection on a closed pool");

    EXPECT_TRUE((*one)->id() == 1) << "a lent connection keeps working";
    two.reset();
    settle();
    EXPECT_EQ(server_->closed(), std::vector<int>{2}) << "returned to a closed pool means closed";
    EXPECT_FALSE(closing->has_value());
    one.reset();
    settle();
    EXPECT_EQ(server_->closed(), (std::vector<int>{2, 1}));
    EXPECT_TRUE(closing->has_value()) << "close ends once every connection is closed";
}

TEST_F(PoolOnOneThread, ClosingClosesIdleConnectionsAtOnce) {
    auto pool = connect(limits(2));
    auto closing = spawn(close_pool(pool));
    EXPECT_EQ(server_->closed(), std::vector<int>{1});
    EXPECT_TRUE(closing->has_value());
    EXPECT_EQ(server_->alive(), 0u);
}

// Abandoning acquisitions where they wait: queued, opening, checking. None may keep a slot.
TEST_F(PoolOnOneThread, AnAcquisitionAbandonedWhileQueuedLeavesTheQueue) {
    auto pool = connect(limits(1));
    std::optional<Lease> held = take(pool);
    // Had the abandoned request kept its place, the returned connection would be handed to it, and
    // the take below would get nothing.
    abandon_acquisition(pool);
    held.reset();
    settle();
    EXPECT_EQ(take(pool)->id(), 1) << "the returned connection went to nobody else";
}

TEST_F(PoolOnOneThread, AnAcquisitionAbandonedWhileOpeningGivesItsSlotBack) {
    auto pool = connect(limits(2));
    auto held = take(pool);
    server_->hold_opens(std::make_shared<Gate>());
    abandon_acquisition(pool);
    EXPECT_EQ(server_->open_started.count(), 2u);
    EXPECT_EQ(server_->alive(), 1u);
    server_->hold_opens(nullptr);
    EXPECT_EQ(take(pool)->id(), 2) << "the slot of the abandoned open is free again";
}

TEST_F(PoolOnOneThread, AnAcquisitionAbandonedWhileCheckingClosesTheUncertainConnection) {
    auto pool = connect(limits(1));
    // The idle connection is checked before it is handed out, so the acquisition stops there. Cut
    // off halfway, the check has no answer, so the connection is closed and not put back.
    server_->hold_checks(std::make_shared<Gate>());
    abandon_acquisition(pool);
    EXPECT_EQ(server_->check_started.count(), 1u);
    EXPECT_EQ(server_->closed(), std::vector<int>{1});
    server_->hold_checks(nullptr);
    EXPECT_EQ(take(pool)->id(), 2);
}

// The same pool on the multi-threaded runtime, for what needs real time or real parallelism.
class PoolOnRuntime : public ::testing::Test {
protected:
    Pool connect(PoolSettings settings) {
        auto connected = runtime::block_on(runtime_, Pool::connect(FakeFamily{server_, "fake"}, settings));
        EXPECT_TRUE(connected.ok());
        return std::move(connected).value();
    }

    runtime::testing::HangGuard hang_guard_;
    std::shared_ptr<FakeServer> server_ = std::make_shared<FakeServer>();
    runtime::Runtime runtime_{{.worker_threads = 4, .blocking_threads = 4}};
};

TEST_F(PoolOnRuntime, AcquisitionGivesUpAtTheDeadline) {
    auto pool = connect(limits(1, 20ms));
    {
        // The block keeps this lease alive, so the single slot stays taken while the next
        // acquisition runs out its 20 ms.
        auto held = runtime::block_on(runtime_, pool.acquire());
        ASSERT_TRUE(held.ok());
        const auto exhausted = runtime::block_on(runtime_, pool.acquire());
        EXPECT_EQ(exhausted.message(), "pool timed out while waiting for an open connection");
    }
    // Opening counts against the same deadline.
    server_->mark_dead(1);
    // Connection 1 is dead and its replacement hangs at the gate, so here the deadline has to end
    // an open, not a place in the queue. Connection 2 afterwards shows that the slot came back.
    auto gate = std::make_shared<Gate>();
    server_->hold_opens(gate);
    const auto hanging = runtime::block_on(runtime_, pool.acquire());
    EXPECT_EQ(hanging.message(), "pool timed out while waiting for an open connection");
    server_->hold_opens(nullptr);
    const auto after = runtime::block_on(runtime_, pool.acquire());
    ASSERT_TRUE(after.ok()) << after.message();
    EXPECT_EQ((*after)->id(), 2);
}

TEST_F(PoolOnRuntime, IdleConnectionsCloseInTheBackground) {
    // An idle limit of zero makes the first connection expire at once. Nothing acquires or returns
    // before the wait below, so the closing has to come from the pool itself.
    auto pool = connect(PoolSettings{2, never, 0s, never});
    ASSERT_TRUE(server_->closed_one.wait_for(1));
    EXPECT_EQ(server_->closed(), std::vector<int>{1});
    const auto next = runtime::block_on(runtime_, pool.acquire());
    ASSERT_TRUE(next.ok());
    EXPECT_EQ((*next)->id(), 2);
}

// Many tasks acquire, use and return connections while their acquisitions are cancelled at random
// points; the bound holds throughout and afterwards every slot is free again.
boost::asio::awaitable<bool> churn(Pool pool, std::atomic<int> &in_use, std::atomic<int> &peak) {
    auto executor = co_await boost::asio::this_coro::executor;
    for (int round = 0; round < 20; ++round) {
        runtime::CancellationToken token;
        // Of the 20 rounds, 7 run without a cancel, 7 start with the token already cancelled and 6
        // post the cancel, so it can land before, during or after the acquisition.
        if (round % 3 == 1) token.cancel();
        if (round % 3 == 2) boost::asio::post(executor, [token]() mutable { token.cancel(); });
        auto acquired = co_await race_with_cancel(token, pool.acquire());
        if (!acquired) continue;
        const int now = ++in_use;
        int seen = peak.load();
        // Atomic maximum: a failed exchange reloads seen, so the loop ends when now is stored or
        // another task has stored as much or more.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
        // Gives other tasks a turn while the lease is held. in_use drops before the lease goes
        // back at the end of the round, so it never counts more than are lent.
        co_await boost::asio::post(executor, boost::asio::use_awaitable);
        --in_use;
    }
    co_return true;
}

TEST_F(PoolOnRuntime, TheBoundHoldsUnderChurnAndNothingLeaks) {
    auto pool = connect(limits(2, 10s));
    std::atomic<int> in_use{0};
    std::atomic<int> peak{0};
    std::vector<std::future<bool>> tasks;
    for (int i = 0; i < 32; ++i) tasks.push_back(start(runtime_, churn(pool, in_use, peak)));
    for (auto &task : tasks) finish(task);
    EXPECT_LE(peak.load(), 2);
    EXPECT_LE(server_->alive(), 2u);
    // Both leases are held together, so one lost slot would make the second acquisition time out.
    auto one = runtime::block_on(runtime_, pool.acquire());
    auto two = runtime::block_on(runtime_, pool.acquire());
    EXPECT_TRUE(one.ok() && two.ok()) << "both slots are free again";
}

}  // namespace
}  // namespace morvex::db

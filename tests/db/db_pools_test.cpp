// DbPools over the fake family, one fake server per database: least-recently-used eviction with its
// background close, the creation race, failures that store nothing, exact names, and creation that
// holds up no other request.
#include "db/db_pools.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>

#include "support/fake_connection_family.hpp"
#include "support/one_thread.hpp"

namespace morvex::db {
namespace {

using namespace testing;
using Pools = DbPools<FakeFamily>;
using Pool = Pools::Pool;

constexpr const char *label_prefix = "fake://";

class DbPoolsTest : public ::testing::Test {
protected:
    // Creates a database's server on first use and returns the same one afterwards, so a test can
    // set gates or failures before any pool exists and read the counts later. The local reference
    // names the map slot itself, so the assignment stores the new server.
    std::shared_ptr<FakeServer> server(const std::string &database) {
        auto &server = servers_[database];
        if (!server) server = std::make_shared<FakeServer>();
        return server;
    }

    Pending<Result<Pool>> request(const std::string &database) {
        // The name is captured by value, so the callable does not depend on the caller's string,
        // which is often a temporary made from a literal.
        auto make_family = [this, database]() -> Result<FakeFamily> {
            // Counted before the name is checked, so a refused configuration is an attempt as
            // well.
            ++families_made_;
            if (database == "bad url") return make_error("error with configuration: invalid connection string");
            return FakeFamily{server(database), label_prefix + database};
        };
        // The result may still be empty on return: a request held at a gate has no value until the
        // gate opens and the context is settled again.
        return start_settled(io_, pools_->get_or_create(database, make_family));
    }
    Pool pool_of(const std::string &database) {
        auto got = request(database);
        EXPECT_TRUE(got->has_value() && (*got)->ok()) << database;
        return (*got)->value();
    }
    void settle() { runtime::testing::settle(io_); }

    // Servers, counter and cache are replaced together, so a second case counts connections and
    // families from the start again.
    void fresh_cache() {
        servers_.clear();
        families_made_ = 0;
        pools_ = make_pools();
    }
    std::unique_ptr<Pools> make_pools() { return std::make_unique<Pools>(); }

    runtime::testing::HangGuard hang_guard_;
    boost::asio::io_context io_;
    std::map<std::string, std::shared_ptr<FakeServer>> servers_;
    int families_made_ = 0;
    // Declared last, so it is destroyed first, while the io_context and the servers still exist.
    std::unique_ptr<Pools> pools_ = make_pools();
};

TEST_F(DbPoolsTest, TheLeastRecentlyUsedPoolIsEvictedAndClosed) {
    struct Case {
        const char *label;
        std::vector<std::string> requests;
        std::string evicted;
    };
    // The cache keeps four pools. In the first case the fifth name pushes out A, the oldest. In
    // the second, using A again leaves the order B, C, D, A, so E pushes out B.
    for (const auto &c : {Case{"each once", {"A", "B", "C", "D", "E"}, "A"},
                          Case{"A used again", {"A", "B", "C", "D", "A", "E"}, "B"}}) {
        SCOPED_TRACE(c.label);
        fresh_cache();
        for (const auto &database : c.requests) pool_of(database);
        // An evicted pool closes in the background, so its server shows nothing until the context
        // has run.
        settle();
        for (const auto &[database, server] : servers_) {
            const auto expected = database == c.evicted ? std::vector<int>{1} : std::vector<int>{};
            EXPECT_EQ(server->closed(), expected) << database;
        }
        // The kept pools are requested before the evicted one: bringing that one back makes a
        // fifth entry again, which would evict one of the four and spoil the count.
        const int built = families_made_;
        for (const auto &[database, server] : servers_)
            if (database != c.evicted) pool_of(database);
        EXPECT_EQ(families_made_, built) << "the four kept pools are served from the cache";
        pool_of(c.evicted);
        EXPECT_EQ(families_made_, built + 1) << "an evicted database gets a new pool";
        // One open for the original pool and one for its replacement.
        EXPECT_EQ(server(c.evicted)->opened(), 2u);
    }
}

TEST_F(DbPoolsTest, NamesAreKeysExactlyAsRequested) {
    // Four names just fit in the cache, so the repeated "db" below is a real hit and not a rebuilt
    // entry.
    for (const char *name : {"db", "DB", " db", "db "}) pool_of(name);
    EXPECT_EQ(families_made_, 4);
    pool_of("db");
    EXPECT_EQ(families_made_, 4);
}

TEST_F(DbPoolsTest, TwoFirstRequestsForOneDatabaseEndOnTheSamePool) {
    auto gate = std::make_shared<Gate>();
    // Set before either request, so both opens wait at the same gate and neither request can find
    // a finished pool.
    server("x")->hold_opens(gate);
    auto first = request("x");
    auto second = request("x");
    EXPECT_EQ(server("x")->open_started.count(), 2u) << "both create a pool, neither holds the lock meanwhile";
    gate->open();
    settle();
    ASSERT_TRUE(first->has_value() && (*first)->ok());
    ASSERT_TRUE(second->has_value() && (*second)->ok());
    EXPECT_TRUE((*first)->value() == (*second)->value());
    // Connection 2 goes with the pool that was dropped; connection 1 stays open in the pool both
    // requests received.
    EXPECT_EQ(server("x")->closed(), std::vector<int>{2}) << "the losing pool and its connection are closed";
    EXPECT_TRUE(pool_of("x") == (*first)->value());
    EXPECT_EQ(server("x")->opened(), 2u);
}

TEST_F(DbPoolsTest, AFailedCreationStoresNothingAndTheNextRequestTriesAgain) {
    const auto bad = request("bad url");
    ASSERT_TRUE(bad->has_value());
    EXPECT_EQ((*bad)->message(), "error with configuration: invalid connection string");

    const std::string missing = "error returned from database: database \"nope\" does not exist";
    server("nope")->fail_opens(missing);
    const auto refused = request("nope");
    ASSERT_TRUE(refused->has_value());
    EXPECT_EQ((*refused)->message(), missing);
    // Lifts the failure on the same server, so the retry can succeed only if the cache asks for a
    // new pool.
    server("nope")->fail_opens(std::nullopt);
    const auto retried = request("nope");
    ASSERT_TRUE(retried->has_value());
    EXPECT_TRUE((*retried)->ok()) << "nothing of the failure was kept";
    // One attempt for the bad configuration and two for "nope".
    EXPECT_EQ(families_made_, 3);
}

TEST_F(DbPoolsTest, CreatingOnePoolHoldsUpNoOtherRequest) {
    pool_of("cached");
    auto gate = std::make_shared<Gate>();
    server("slow")->hold_opens(gate);
    auto slow = request("slow");
    EXPECT_FALSE(slow->has_value());
    // Both requests start while "slow" is parked at its gate. If its creation held the cache's
    // lock, neither would have a value here.
    auto hit = request("cached");
    auto other = request("other");
    EXPECT_TRUE(hit->has_value() && (*hit)->ok()) << "a cache hit";
    EXPECT_TRUE(other->has_value() && (*other)->ok()) << "another database's creation";
    EXPECT_FALSE(slow->has_value());
    gate->open();
    settle();
    EXPECT_TRUE(slow->has_value() && (*slow)->ok());
}

TEST_F(DbPoolsTest, AnEvictedPoolServesWhatItLentThenCloses) {
    auto evicted = pool_of("A");
    // Keeps the pool's connection lent out across the eviction, so closing the pool and closing
    // the connection can be seen apart.
    auto acquired = start_settled(io_, evicted.acquire());
    ASSERT_TRUE(acquired->has_value() && (*acquired)->ok());
    for (const char *other : {"B", "C", "D", "E"}) pool_of(other);
    settle();
    EXPECT_TRUE(server("A")->closed().empty()) << "its one connection is still lent out";
    auto refused = start_settled(io_, evicted.acquire());
    ASSERT_TRUE(refused->has_value());
    EXPECT_EQ((*refused)->message(), "attempted to acquire a connection on a closed pool");
    // Gives the connection back. With the pool already closed, it is closed instead of being kept
    // for reuse.
    acquired->reset();
    settle();
    EXPECT_EQ(server("A")->closed(), std::vector<int>{1});
}

}  // namespace
}  // namespace morvex::db

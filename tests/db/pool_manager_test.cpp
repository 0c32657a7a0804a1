// PoolManager over the fake connector: storing, looking up and releasing connections, the attempt
// rules for overlapping connects and disconnects of one id, and connection tests that store nothing.
#include "db/pool_manager.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fmt/format.h>

#include "db/db_test_support.hpp"

namespace morvex::db {
namespace {

using namespace testing;
using runtime::block_on;

// The full text a connect answers with when the record of its id was removed while it was still
// opening. A disconnect, a take and a newer connect that fails each lead to it.
constexpr const char *cancelled_text = "Connection attempt was cancelled because the connection was closed";

class PoolManagerTest : public ::testing::Test {
protected:
    // Runs even when a failed ASSERT left the test body early, so an open still held at a gate can
    // go on before the members are destroyed.
    void TearDown() override { gates_.open_all(); }

    // Builds the pool on first use. The gates' hook is installed before the connector's factory is
    // handed over, so the first open already passes the gates.
    PoolManager &pool() {
        if (!pool_) {
            connector_.set_open_hook(gates_.hook());
            pool_.emplace(connector_.factory());
        }
        return *pool_;
    }
    // Blocks until the attempt has ended. A connect whose host has a shut gate would never return
    // from here, so those tests use start() and finish() instead.
    Result<std::string> connect(records::ConnectionConfig config) {
        return block_on(runtime_, pool().connect(std::move(config)));
    }
    Result<SharedDriver> driver(const std::string &id) { return block_on(runtime_, pool().get_driver(id)); }
    void disconnect(const std::string &id) { block_on(runtime_, pool().disconnect(id)); }
    // The result must hold a driver made by the fake connector: the cast gives null for any other
    // type. Probes are compared instead of configs because the same probe object proves the same
    // open.
    std::shared_ptr<FakeDriverProbe> probe_of(const Result<SharedDriver> &driver) {
        return std::dynamic_pointer_cast<FakeDriver>(driver.value())->probe();
    }

    runtime::testing::HangGuard hang_guard_;
    runtime::Runtime runtime_{{.worker_threads = 4, .blocking_threads = 4}};
    // Gates go by host name: gate("slow") holds the open of config_for(id, "slow"), while an open
    // for a host without a gate runs straight through.
    OpenGates gates_;
    FakeConnector connector_;
    // Declared last and so destroyed first, while the connector, the gates and the runtime that
    // its work may use still exist.
    std::optional<PoolManager> pool_;
};

TEST_F(PoolManagerTest, ConnectStoresDriverAndConfigUnderTheId) {
    const auto config = config_for("c1");
    EXPECT_EQ(connect(config).value(), "c1");
    const auto stored = driver("c1");
    ASSERT_TRUE(stored.ok());
    ASSERT_EQ(connector_.opened().size(), 1u);
    EXPECT_EQ(probe_of(stored), connector_.opened()[0].probe);
    EXPECT_EQ(connector_.opened()[0].config, config) << "a direct connection opens with the user's host";
    EXPECT_EQ(block_on(runtime_, pool().get_config("c1")).value(), config) << "passwords included";
}

TEST_F(PoolManagerTest, LookupsOfAnIdWithoutEntryFailWithTheirTexts) {
    (void)pool();
    for (const std::string id : {"never", "", "C1"}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(driver(id).message(), "Connection '" + id + "' not found");
        EXPECT_EQ(block_on(runtime_, pool().get_config(id)).message(), "Config for '" + id + "' not found");
    }
    // In the loop the pool was empty, so "C1" would have failed under any comparison. Only with
    // "c1" stored does the lookup show that case counts.
    ASSERT_TRUE(connect(config_for("c1")).ok());
    EXPECT_FALSE(driver("C1").ok()) << "ids are case-sensitive";
}

TEST_F(PoolManagerTest, ReconnectClosesTheOldConnectionFirstAndAFailureLeavesNone) {
    // Holds the second open, so the time between dropping the old driver and the failure can be
    // looked at.
    auto held = gates_.gate("unreachable");
    ASSERT_TRUE(connect(config_for("c1")).ok());
    auto first = connector_.opened()[0].probe;
    auto second = start(runtime_, pool().connect(config_for("c1", "unreachable")));
    // The first connect was attempt 1, so a count of 2 means that the reconnect has reached the
    // connector and is held at its gate.
    ASSERT_TRUE(connector_.wait_attempts(2));
    EXPECT_TRUE(first->wait_destroyed()) << "the old driver goes before the new one is opened";
    EXPECT_FALSE(driver("c1").ok()) << "nothing is stored while the new attempt opens";
    held->open();
    EXPECT_EQ(finish(second).message(), "could not reach unreachable:5432");
    EXPECT_EQ(driver("c1").message(), "Connection 'c1' not found");
}

TEST_F(PoolManagerTest, DisconnectOfAnUnknownIdOrTwiceIsNoError) {
    disconnect("never");
    ASSERT_TRUE(connect(config_for("c1")).ok());
    // The probe is shared and outlives its driver, so it can still tell of the driver's end after
    // the disconnect.
    auto probe = connector_.opened()[0].probe;
    disconnect("c1");
    disconnect("c1");
    // Read without waiting: nobody else holds the driver, so it must be gone once the blocking
    // disconnect has returned.
    EXPECT_TRUE(probe->destroyed());
    EXPECT_FALSE(driver("c1").ok());
}

TEST_F(PoolManagerTest, DriverInUseOutlivesItsDisconnect) {
    ASSERT_TRUE(connect(config_for("c1")).ok());
    // A second owner beside the pool. The disconnect drops only the pool's reference, and the
    // driver lives until in_use is reset.
    auto in_use = driver("c1").value();
    auto probe = connector_.opened()[0].probe;
    disconnect("c1");
    EXPECT_FALSE(probe->destroyed());
    EXPECT_TRUE(block_on(runtime_, in_use->test_connection()).value()) << "work finishes on the held driver";
    EXPECT_EQ(driver("c1").message(), "Connection 'c1' not found");
    in_use.reset();
    EXPECT_TRUE(probe->destroyed()) << "released when the last user lets go";
}

TEST_F(PoolManagerTest, DisconnectDuringConnectCancelsTheAttempt) {
    auto gate = gates_.gate("slow");
    (void)pool();
    auto pending = start(runtime_, pool().connect(config_for("c1", "slow")));
    // Without this wait the disconnect could run before the attempt was recorded, find nothing to
    // remove, and the connect would succeed.
    ASSERT_TRUE(connector_.wait_attempts(1));
    disconnect("c1");
    // Opened only after the disconnect, so the open itself succeeds and the attempt finds its
    // record gone when it comes to store the driver.
    gate->open();
    EXPECT_EQ(finish(pending).message(), cancelled_text);
    ASSERT_EQ(connector_.opened().size(), 1u);
    EXPECT_TRUE(connector_.opened()[0].probe->wait_destroyed()) << "what the attempt opened is released";
    EXPECT_FALSE(driver("c1").ok());
}

TEST_F(PoolManagerTest, TakeDuringConnectCancelsTheAttemptToo) {
    auto gate = gates_.gate("slow");
    (void)pool();
    auto pending = start(runtime_, pool().connect(config_for("c1", "slow")));
    ASSERT_TRUE(connector_.wait_attempts(1));
    // Nothing is stored yet, so there is nothing to hand over, but the call still removes the
    // attempt's record as a disconnect does.
    EXPECT_EQ(block_on(runtime_, pool().take("c1")), std::nullopt);
    gate->open();
    EXPECT_EQ(finish(pending).message(), cancelled_text);
}

TEST_F(PoolManagerTest, TakeHandsOverConfigAndDriverAndForgetsTheId) {
    const auto config = config_for("c1");
    ASSERT_TRUE(connect(config).ok());
    auto taken = block_on(runtime_, pool().take("c1"));
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->first, config);
    EXPECT_EQ(std::dynamic_pointer_cast<FakeDriver>(taken->second)->probe(), connector_.opened()[0].probe);
    EXPECT_FALSE(driver("c1").ok());
    EXPECT_EQ(block_on(runtime_, pool().take("c1")), std::nullopt);
    // The first driver is still held by taken at this point, so the id is free again as soon as it
    // is taken, not when the old driver goes.
    EXPECT_TRUE(connect(config).ok()) << "the restore reconnects the same id";
}

// Two connects of one id, held at their gates: the outcome for each ordering of their ends.
TEST_F(PoolManagerTest, OverlappingConnectsResolveByAttemptNumber) {
    gates_.gate("first");
    gates_.gate("second");
    (void)pool();
    auto first = start(runtime_, pool().connect(config_for("c1", "first")));
    // Fixes the order of the attempts: the first must be recorded before the second starts, or the
    // two could swap roles.
    ASSERT_TRUE(connector_.wait_attempts(1));
    auto second = start(runtime_, pool().connect(config_for("c1", "second")));
    ASSERT_TRUE(connector_.wait_attempts(2));

    // Asking for a gate by the same name gives the gate made at the start of the test, the one
    // this attempt is held at.
    gates_.gate("first")->open();
    EXPECT_EQ(finish(first).value(), "c1") << "a superseded attempt still succeeds";
    ASSERT_EQ(connector_.opened().size(), 1u);
    EXPECT_TRUE(connector_.opened()[0].probe->wait_destroyed()) << "and releases what it opened";
    EXPECT_FALSE(driver("c1").ok()) << "the newer attempt decides what is stored";

    gates_.gate("second")->open();
    EXPECT_EQ(finish(second).value(), "c1");
    const auto stored = driver("c1");
    ASSERT_TRUE(stored.ok());
    // The opened list is in the order the opens finished: index 0 is the superseded attempt, index
    // 1 the one that must be stored.
    EXPECT_EQ(probe_of(stored), connector_.opened()[1].probe);
    EXPECT_EQ(block_on(runtime_, pool().get_config("c1"))->host, "second");
}

TEST_F(PoolManagerTest, OlderConnectFinishingAfterTheNewerStoredLeavesTheNewer) {
    auto gate = gates_.gate("first");
    (void)pool();
    auto first = start(runtime_, pool().connect(config_for("c1", "first")));
    ASSERT_TRUE(connector_.wait_attempts(1));
    // The newer attempt runs from start to end while the older is held, so the older finds a
    // stored connection that is not its own.
    ASSERT_TRUE(connect(config_for("c1", "second")).ok());
    gate->open();
    EXPECT_EQ(finish(first).value(), "c1");
    EXPECT_EQ(block_on(runtime_, pool().get_config("c1"))->host, "second");
}

TEST_F(PoolManagerTest, NewerConnectFailingFirstCancelsTheOlder) {
    auto gate = gates_.gate("first");
    (void)pool();
    auto first = start(runtime_, pool().connect(config_for("c1", "first")));
    ASSERT_TRUE(connector_.wait_attempts(1));
    // The newer attempt took over the record of the id, so its failure removes that record. The
    // older one then finds none, just as after a disconnect, whereas a newer attempt still under
    // way would have let it succeed.
    EXPECT_EQ(connect(config_for("c1", "unreachable")).message(), "could not reach unreachable:5432");
    gate->open();
    EXPECT_EQ(finish(first).message(), cancelled_text) << "the failure removed the record";
    EXPECT_FALSE(driver("c1").ok());
}

TEST_F(PoolManagerTest, ConnectsOfDifferentIdsRunInParallel) {
    auto gate = gates_.gate("slow");
    (void)pool();
    auto slow = start(runtime_, pool().connect(config_for("a", "slow")));
    ASSERT_TRUE(connector_.wait_attempts(1));
    // This call blocks, so it would not return while the gate is shut if the pool opened one
    // connection at a time.
    EXPECT_TRUE(connect(config_for("b")).ok()) << "not held back by the other id's open";
    EXPECT_TRUE(driver("b").ok());
    gate->open();
    EXPECT_TRUE(finish(slow).ok());
    EXPECT_TRUE(driver("a").ok());
}

TEST_F(PoolManagerTest, SshSettingsDecideTheTunnel) {
    auto direct = config_for("c1");
    direct.ssh_enabled = true;  // without a host: connect directly
    EXPECT_TRUE(connect(direct).ok());
    EXPECT_EQ(connector_.opened().at(0).config.host, "db.example");

    // An SSH port nothing listens on: the tunnel fails at once, before any driver is opened.
    const std::uint16_t closed_port = [] {
        boost::asio::io_context io;
        // Port 0 lets the system choose a free port. The acceptor closes when the lambda returns,
        // which leaves the port with no listener.
        boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::address_v4::loopback(), 0});
        return probe.local_endpoint().port();
    }();
    auto tunnelled = config_for("c2");
    tunnelled.ssh_enabled = true;
    tunnelled.ssh_host = "127.0.0.1";
    tunnelled.ssh_port = closed_port;
    tunnelled.ssh_user = "someone";
    tunnelled.ssh_password = "tunnelpw";
    const auto tunnel_failure = fmt::format("SSH connect to 127.0.0.1:{} failed", closed_port);
    const auto refused = connect(tunnelled);
    EXPECT_EQ(refused.message(), tunnel_failure);
    // The count stays at the 1 of the direct connect above.
    EXPECT_EQ(connector_.attempts(), 1u) << "no driver is opened without its tunnel";
    EXPECT_FALSE(driver("c2").ok());
    EXPECT_EQ(block_on(runtime_, pool().test_connection(tunnelled)).message(), tunnel_failure);
}

TEST_F(PoolManagerTest, TestConnectionNeverStoresAndReleasesItsDriver) {
    ASSERT_TRUE(connect(config_for("c1")).ok());
    auto open_probe = connector_.opened()[0].probe;

    // Uses the id of the open connection with another host, so any store or replacement under that
    // id would show in the checks below.
    EXPECT_TRUE(block_on(runtime_, pool().test_connection(config_for("c1", "other"))).value());
    ASSERT_EQ(connector_.opened().size(), 2u);
    EXPECT_TRUE(connector_.opened()[1].probe->destroyed());
    EXPECT_EQ(connector_.opened()[1].probe->started(Op::test_connection), 1u);
    EXPECT_FALSE(open_probe->destroyed()) << "the open connection of the same id is untouched";
    EXPECT_EQ(block_on(runtime_, pool().get_config("c1"))->host, "db.example");

    // The probe's own answer and its failure come back unchanged, and the driver still goes.
    struct Case {
        const char *label;
        Reply<bool> reply;
        std::optional<bool> value;
        std::string error;
    };
    const Case cases[] = {
        {"probe false", always<bool>(false), false, ""},
        {"probe fails", always_fail<bool>("password authentication failed"), std::nullopt,
         "password authentication failed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // Replaces the probe for the opens that follow. The reply is copied into the lambda, which
        // stays installed after this round of the loop.
        connector_.set_probe_chooser([reply = c.reply](const records::ConnectionConfig &) {
            auto probe = std::make_shared<FakeDriverProbe>();
            probe->edit_replies([&](Replies &replies) { replies.test_connection = reply; });
            return probe;
        });
        const auto tested = block_on(runtime_, pool().test_connection(config_for("t")));
        // A false answer is a successful result holding false, not an error, so it is compared as
        // a value.
        if (c.value) EXPECT_EQ(tested.value(), *c.value);
        else EXPECT_EQ(tested.message(), c.error);
        EXPECT_TRUE(connector_.opened().back().probe->destroyed());
        EXPECT_FALSE(driver("t").ok());
    }
    // The chooser of the last case is still installed, so this also shows that the open's own
    // failure is answered, not that case's text.
    EXPECT_EQ(block_on(runtime_, pool().test_connection(config_for("t", "unreachable"))).message(),
              "could not reach unreachable:5432");
}

}  // namespace
}  // namespace morvex::db

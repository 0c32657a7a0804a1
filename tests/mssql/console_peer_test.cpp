// The query console and the shared client over FreeTDS against the scripted peer, where the wire
// decides the outcome: a cancel while another operation waits for the client, a cancel while the
// client is being reopened, texts the fake clients cannot show (NUL, characters beyond the Basic
// Multilingual Plane, bytes that are not UTF-8), and what a saved change set leaves in the session.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "db/mssql/connect.hpp"
#include "db/mssql/driver.hpp"
#include "mssql/peer_client_config.hpp"
#include "mssql/tds_peer.hpp"
#include "records/data_changes.hpp"
#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql {
namespace {

namespace tds = testing::tds;
using namespace std::chrono_literals;

constexpr auto login_time = "2024-05-01T10:20:30.123";
constexpr auto long_statement = "WAITFOR DELAY '01:00'";

tds::Reply probe_reply() {
    return tds::Reply::rows({{tds::fixed_smallint_column(""), tds::varchar_column("", 33)},
                             {{std::int64_t{57}, std::string(login_time)}}});
}

bool sent(const tds::TdsPeer &peer, std::string_view text) {
    return peer.wait_for([&](const auto &sessions) {
        for (const auto &session : sessions) {
            for (const auto &batch : session.batches) {
                if (batch == text) return true;
            }
        }
        return false;
    });
}

class ConsoleThroughPeer : public ::testing::Test {
protected:
    static ClientConfig config_for(const tds::TdsPeer &peer) { return peer_client_config(peer, 8s); }

    std::shared_ptr<MssqlDriver> connect(ClientConfig config, ClientConnector connector = connect_client) {
        auto connected = runtime::block_on(runtime_, MssqlDriver::connect_with(std::move(config), std::move(connector)));
        EXPECT_TRUE(connected.ok()) << connected.message();
        return connected ? std::move(connected).value() : nullptr;
    }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    runtime::Runtime runtime_;
};

TEST_F(ConsoleThroughPeer, AnOperationQueuedBehindACancelledRunNeitherFailsNorSavesTheSessionFromTheKill) {
    tds::TdsPeer peer;
    peer.script("@@SPID", probe_reply());
    peer.script("WAITFOR", tds::Reply::nothing().then_wait_for_attention());
    peer.script("sys.databases", tds::Reply::rows({{tds::nvarchar_column("name", 128)}, {{std::string("shop")}}}));
    auto driver = connect(config_for(peer));
    ASSERT_TRUE(driver);

    runtime::CancellationToken token;
    auto running = std::async(std::launch::async,
                              [&] { return run(driver->execute_query_cancellable("", long_statement, token)); });
    ASSERT_TRUE(sent(peer, long_statement));
    // The sidebar refreshes while the script runs: its listing waits for the client (the pause only
    // lets it queue before the cancel).
    auto listing = std::async(std::launch::async, [&] { return run(driver->list_databases()); });
    std::this_thread::sleep_for(300ms);
    token.cancel();

    const auto outcome = running.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.message(), "Query cancelled");
    const auto databases = listing.get();
    EXPECT_TRUE(databases.ok()) << databases.message();
    // The cancelled session is ended from a fresh connection whatever else was waiting.
    EXPECT_TRUE(sent(peer, kill_session_batch(SessionIdentity{57, login_time})));
}

TEST_F(ConsoleThroughPeer, ACancelWhileTheClientIsBeingReopenedDoesNotWaitForTheLogin) {
    tds::TdsPeer peer;
    peer.script("SELECT cut", tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{1}}}}).then_close());
    tds::TdsPeer silent({.behaviour = tds::Behaviour::NeverAnswerPrelogin});
    const auto first = config_for(peer);
    const auto later = config_for(silent);
    int opened = 0;
    auto driver = connect(first, [&, first, later](const ClientConfig &) {
        return connect_client(++opened == 1 ? first : later);
    });
    ASSERT_TRUE(driver);
    ASSERT_FALSE(run(driver->query("SELECT cut")).ok());  // the slot is empty now

    runtime::CancellationToken token;
    auto running =
        std::async(std::launch::async, [&] { return run(driver->execute_query_cancellable("", "SELECT 1", token)); });
    ASSERT_TRUE(silent.wait_for([](const auto &sessions) { return !sessions.empty() && sessions[0].client_encryption; }));
    token.cancel();
    const auto outcome = running.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.message(), "Query cancelled");
    // Answered while the abandoned login still waits for the server, not once it has given up.
    EXPECT_FALSE(silent.sessions().at(0).client_closed);
}

TEST_F(ConsoleThroughPeer, TextsReachTheServerAsTyped) {
    tds::TdsPeer peer;
    peer.script("SELECT N'", tds::Reply::rows({{tds::nvarchar_column("v", 40)}, {{std::string("x")}}}));
    auto driver = connect(config_for(peer));
    ASSERT_TRUE(driver);
    const std::string beyond_plane = "SELECT N'\xF0\x9F\x98\x80 \xE2\x82\xAC \xC3\xBC'";  // U+1F600, euro, u-umlaut
    auto result = run(driver->execute_query("", beyond_plane));
    EXPECT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(sent(peer, beyond_plane));

    auto refused = run(driver->execute_query("", std::string("SELECT N'a\0b'", 13)));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(),
              "The text holds a NUL character (U+0000), which a SQL Server batch cannot carry; remove it and try again");
    // The refusal sent nothing of the statement and kept the connection.
    EXPECT_TRUE(run(driver->execute_query("", "SELECT N'again'")).ok());
    EXPECT_EQ(peer.sessions().size(), 1u);
}

TEST_F(ConsoleThroughPeer, ATextThatIsNotUtf8IsRefusedRatherThanSentUpToItsFirstBadByte) {
    // db-lib converts a batch to UTF-16 and, at a byte it cannot convert, sends what it has so far
    // as the whole batch: here a DELETE without its WHERE clause.
    tds::TdsPeer peer;
    auto driver = connect(config_for(peer));
    ASSERT_TRUE(driver);
    for (const std::string sql : {"DELETE FROM t -- \xFF\nWHERE id = 5", "DELETE FROM t -- \xC3\nWHERE id = 5"}) {
        EXPECT_FALSE(run(driver->execute_query("", sql)).ok());
    }
    EXPECT_FALSE(run(driver->list_tables("db", "dbo' -- \xFF")).ok());
    const auto sessions = peer.sessions();
    for (const auto &batch : sessions.at(0).batches) {
        EXPECT_FALSE(batch.starts_with("DELETE")) << batch;
        EXPECT_EQ(batch.find("WHERE s.name"), std::string::npos) << batch;
    }
}

TEST_F(ConsoleThroughPeer, SavingAChangeSetLeavesNoSessionSettingOnTheSharedClient) {
    // The client stays the console's after a save; a "SET XACT_ABORT ON" sent in the session's own
    // scope would stay in force for every later script on it.
    tds::TdsPeer peer;
    auto driver = connect(config_for(peer));
    ASSERT_TRUE(driver);
    records::DataChanges changes;
    changes.database = "shop";
    changes.schema = "dbo";
    changes.table = "t";
    changes.inserts.push_back({{{"name", "x"}}});
    ASSERT_TRUE(run(driver->apply_changes(changes)).ok());
    const auto sessions = peer.sessions();
    for (const auto &batch : sessions.at(0).batches) EXPECT_FALSE(batch.starts_with("SET XACT_ABORT ON")) << batch;
    EXPECT_EQ(sessions.size(), 1u);  // the next script runs on this session
}

}  // namespace
}  // namespace morvex::db::mssql

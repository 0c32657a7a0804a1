// The query console and the shared client over FreeTDS against the scripted peer, where the wire
// decides the outcome: a cancel while another operation waits for the client, a cancel while the
// client is being reopened, texts the fake clients cannot show (NUL, characters beyond the Basic
// Multilingual Plane, bytes that are not UTF-8), what a saved change set leaves in the session, and
// a server that falls silent, answers without end or sends what no request asked for.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "db/mssql/connect.hpp"
#include "db/mssql/driver.hpp"
#include "db/mssql/script_run.hpp"
#include "mssql/peer_client_config.hpp"
#include "mssql/tds_peer.hpp"
#include "mssql/tds_tokens.hpp"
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
    return tds::Reply::rows(
        {{tds::fixed_smallint_column(""), tds::varchar_column("", 33)}, {{std::int64_t{57}, std::string(login_time)}}});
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
    // Short limits, for a server that never answers or never stops.
    static ClientConfig limited(const tds::TdsPeer &peer) {
        auto config = config_for(peer);
        config.limits.request = 300ms;
        config.limits.attention = 300ms;
        return config;
    }

    std::shared_ptr<MssqlDriver> connect(ClientConfig config, ClientConnector connector = connect_client) {
        auto connected = runtime::block_on(runtime_,
                                           MssqlDriver::connect_with(std::move(config), std::move(connector)));
        EXPECT_TRUE(connected.ok()) << connected.message();
        return connected ? std::move(connected).value() : nullptr;
    }

    // A driver whose first client opens with `first` and every later one with `later`.
    std::shared_ptr<MssqlDriver> connect_then_reopen_with(const ClientConfig &first, const ClientConfig &later) {
        auto opened = std::make_shared<int>(0);
        return connect(first, [opened, first, later](const ClientConfig &) {
            return connect_client(++*opened == 1 ? first : later);
        });
    }

    // The request time-out lies far beyond the cancel: only the cancel can end a wait for the probe.
    static ClientConfig awaiting_cancel(tds::TdsPeer &peer) {
        peer.script("@@SPID", probe_reply());
        peer.script("@@ROWCOUNT", tds::Reply::nothing().then_ignore_attention());
        auto config = config_for(peer);
        config.limits.request = 20s;
        config.limits.attention = 300ms;
        return config;
    }

    // `sql` run on `driver`, cancelled once the probe after its statements is out.
    auto cancel_once_the_probe_is_out(MssqlDriver &driver, const tds::TdsPeer &peer, const std::string &sql) {
        runtime::CancellationToken token;
        auto running = std::async(std::launch::async,
                                  [&] { return run(driver.execute_query_cancellable("", sql, token)); });
        EXPECT_TRUE(sent(peer, script_probe));
        token.cancel();
        return running.get();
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
    auto driver = connect_then_reopen_with(config_for(peer), config_for(silent));
    ASSERT_TRUE(driver);
    ASSERT_FALSE(run(driver->query("SELECT cut")).ok());  // the slot is empty now

    runtime::CancellationToken token;
    auto running = std::async(std::launch::async,
                              [&] { return run(driver->execute_query_cancellable("", "SELECT 1", token)); });
    ASSERT_TRUE(
        silent.wait_for([](const auto &sessions) { return !sessions.empty() && sessions[0].client_encryption; }));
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
    EXPECT_EQ(
        refused.message(),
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

TEST_F(ConsoleThroughPeer, ACancelThatNeitherTheServerNorTheKillConfirmsEndsAtBothLimitsAndSaysSo) {
    // The server never acknowledges the attention (rows keep coming), and the kill's connection
    // meets a server that never answers its pre-login.
    tds::TdsPeer peer;
    peer.script("@@SPID", probe_reply());
    peer.script("SELECT n",
                tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{1}}}}).then_endless_rows(false));
    tds::TdsPeer silent({.behaviour = tds::Behaviour::NeverAnswerPrelogin});
    auto first = limited(peer);
    first.limits.kill = 300ms;
    auto driver = connect_then_reopen_with(first, limited(silent));
    ASSERT_TRUE(driver);
    runtime::CancellationToken token;
    auto running = std::async(std::launch::async,
                              [&] { return run(driver->execute_query_cancellable("", "SELECT n FROM t", token)); });
    ASSERT_TRUE(sent(peer, "SELECT n FROM t"));
    token.cancel();
    const auto outcome = running.get();
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.message(),
              "The cancel is not confirmed (SQL Server did not acknowledge the cancel within 300ms; the connection was "
              "closed), and ending its session from a new connection did not finish within 300ms. The statement may "
              "still be running, and may still commit.");
    EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
}

constexpr auto malformed_reply =
    "The server's reply was malformed: it holds what no SQL Server sends (such as a value of a type that does not "
    "exist, a column description out of its type's bounds, or a packet of an impossible length), which the client "
    "could not read past: the connection was left out of sync with the server and was closed";

constexpr auto unanswered =
    "SQL Server did not answer within 300ms, nor stop the request within 300ms when asked; the connection was "
    "closed, and what the request started may still complete on the server";

TEST_F(ConsoleThroughPeer, AProbeOfTheConnectionThatMeetsSilenceFailsAndTheNextOperationReopens) {
    tds::TdsPeer peer;
    peer.script("SELECT 1", tds::Reply::nothing().then_ignore_attention());
    peer.script("sys.databases", tds::Reply::rows({{tds::nvarchar_column("name", 128)}, {{std::string("shop")}}}));
    auto driver = connect(limited(peer));
    ASSERT_TRUE(driver);
    const auto probed = run(driver->test_connection());
    ASSERT_FALSE(probed.ok());
    EXPECT_EQ(probed.message(), unanswered);
    const auto databases = run(driver->list_databases());
    ASSERT_TRUE(databases.ok()) << databases.message();
    EXPECT_EQ(peer.sessions().size(), 2u);
}

// The probe's two int columns, the first of whose values is `row_count` as the wire holds it.
tds::Reply probe_answer_with_row_count(const tds::Bytes &row_count) {
    return tds::Reply::tokens(tds::joined({tds::column_tokens({tds::int_column("", 4), tds::int_column("", 4)}),
                                           {0xD1},
                                           row_count,
                                           {0x04, 0x00, 0x00, 0x00, 0x00},
                                           tds::done_tokens(1)}));
}

struct LostProbe {
    const char *label;
    tds::Reply probe_answer;
    std::string failure;
    bool peer_closes = false;
};

TEST_F(ConsoleThroughPeer, ARunWhoseProbeFailsAndClosesTheConnectionAnswersWhatItsStatementsDid) {
    const std::vector<LostProbe> cases = {
        {"silence", tds::Reply::nothing().then_ignore_attention(), unanswered},
        {"a value too short for its type", probe_answer_with_row_count({0x03, 0x05, 0x00, 0x00}),
         "The server sent a 3-byte value for an int column: the reply was malformed, so the connection was left out "
         "of sync with the server and was closed"},
        {"a token that does not exist", tds::Reply::tokens(tds::joined({{0x00, 0x00}, tds::done_tokens(0)})),
         malformed_reply},
        {"the end of the stream", tds::Reply::nothing().then_close(), "The server closed the connection", true},
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.label);
        tds::TdsPeer peer;
        peer.script("SELECT n", tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{7}}}}));
        peer.script("@@ROWCOUNT", each.probe_answer);
        auto driver = connect(limited(peer));
        ASSERT_TRUE(driver);
        const auto ran = run(driver->execute_query("", "SELECT n FROM t"));
        ASSERT_TRUE(ran.ok()) << ran.message();
        ASSERT_EQ(ran->rows.size(), 1u);
        EXPECT_EQ(ran->rows[0][0].integer(), 7);
        ASSERT_FALSE(ran->notices.empty());
        // Nothing said whether a transaction was open: the notice claims none was.
        EXPECT_EQ(ran->notices.back(),
                  "The script's statements completed, but the row count and open transactions could not be read "
                  "after them: " +
                      each.failure +
                      ". Closing the connection rolled back any transaction the script left open, and the row count "
                      "is not known.");
        if (!each.peer_closes) {
            EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
        }
        EXPECT_EQ(peer.sessions().at(0).batches.back(), script_probe);
        // The next operation opens a client of its own.
        EXPECT_TRUE(run(driver->list_databases()).ok());
        EXPECT_EQ(peer.sessions().size(), 2u);
    }
}

TEST_F(ConsoleThroughPeer, ACancelDuringTheProbeAfterCompletedStatementsAnswersWhatTheyDidAndDropsTheClient) {
    tds::TdsPeer peer;
    peer.script("SELECT n", tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{7}}}}));
    auto driver = connect(awaiting_cancel(peer));
    ASSERT_TRUE(driver);
    const auto outcome = cancel_once_the_probe_is_out(*driver, peer, "SELECT n FROM t");
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    ASSERT_EQ(outcome->rows.size(), 1u);
    EXPECT_EQ(outcome->rows[0][0].integer(), 7);
    ASSERT_FALSE(outcome->notices.empty());
    EXPECT_EQ(outcome->notices.back(),
              "The cancel came after the script's statements had completed, while the row count and open "
              "transactions were being read: the connection was closed, which rolls back any transaction the script "
              "left open, and the row count is not known.");
    EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
    EXPECT_EQ(peer.sessions().at(0).batches.back(), script_probe);
    // The next operation opens a client of its own.
    EXPECT_TRUE(run(driver->list_databases()).ok());
    EXPECT_EQ(peer.sessions().size(), 2u);
}

TEST_F(ConsoleThroughPeer, ACancelDuringTheProbeAfterAFailedStatementAnswersThatStatementsError) {
    tds::TdsPeer peer;
    peer.script("SELECT nope", tds::Reply::message({208, 16, "Invalid object name 'nope'."}));
    auto driver = connect(awaiting_cancel(peer));
    ASSERT_TRUE(driver);
    const auto outcome = cancel_once_the_probe_is_out(*driver, peer, "SELECT nope FROM t");
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.message().find("Invalid object name 'nope'."), std::string::npos) << outcome.message();
}

TEST_F(ConsoleThroughPeer, AReopenBehindTheSharedClientThatMeetsSilenceFailsTheListingsWaitingForIt) {
    tds::TdsPeer peer;
    peer.script("SELECT cut", tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{1}}}}).then_close());
    tds::TdsPeer silent;
    silent.script("SET ANSI_NULLS ON", tds::Reply::nothing().then_ignore_attention());
    auto driver = connect_then_reopen_with(limited(peer), limited(silent));
    ASSERT_TRUE(driver);
    ASSERT_FALSE(run(driver->query("SELECT cut")).ok());  // the slot is empty now
    auto tables = std::async(std::launch::async, [&] { return run(driver->list_tables("shop", "dbo")); });
    const auto databases = run(driver->list_databases());
    for (const auto &failed : {tables.get().message(), databases.message()}) {
        EXPECT_EQ(failed, std::string("SQL Server login failed: ") + unanswered);
    }
    EXPECT_EQ(silent.sessions().size(), 2u);  // each call tried once
}

TEST_F(ConsoleThroughPeer, AnAnswerWithoutEndFailsAtTheRowCapAndLeavesTheClientInStep) {
    tds::TdsPeer peer;
    peer.script("SELECT 1", tds::Reply::rows({{tds::int_column("", 4)}, {{std::int64_t{1}}}}).then_endless_rows());
    peer.script("sys.databases", tds::Reply::rows({{tds::nvarchar_column("name", 128)}, {{std::string("shop")}}}));
    auto config = config_for(peer);
    config.limits.reply_rows = 1000;
    auto driver = connect(config);
    ASSERT_TRUE(driver);
    const auto probed = run(driver->test_connection());
    ASSERT_FALSE(probed.ok());
    EXPECT_EQ(probed.message(),
              "The server's answer holds more than 1000 rows, more than Morvex reads for it; the rest was not read");
    EXPECT_TRUE(run(driver->list_databases()).ok());
    EXPECT_EQ(peer.sessions().size(), 1u);
}

TEST_F(ConsoleThroughPeer, AnswerGluedToAStatementsReplyIsNotTakenForTheProbesAnswer) {
    // The probe-shaped row in the packet of the INSERT's final DONE says no transaction is open;
    // the server's own answer to the probe would say one is.
    const tds::ResultSet probe_shaped{{tds::int_column("", 4), tds::int_column("", 4)},
                                      {{std::int64_t{3}, std::int64_t{0}}}};
    tds::TdsPeer peer;
    peer.script("INSERT", tds::Reply::row_count(3).then_glued(tds::Reply::rows(probe_shaped)));
    peer.script("@@ROWCOUNT", tds::Reply::rows({{tds::int_column("", 4), tds::int_column("", 4)},
                                                {{std::int64_t{3}, std::int64_t{1}}}}));
    auto driver = connect(config_for(peer));
    ASSERT_TRUE(driver);
    const auto answer = run(driver->execute_query("", "INSERT INTO t VALUES (1), (2), (3)"));
    // The INSERT's own DONE came: it completed, and the notice says why nothing more is known.
    ASSERT_TRUE(answer.ok()) << answer.message();
    ASSERT_FALSE(answer->notices.empty());
    EXPECT_TRUE(answer->notices.back().starts_with("The script's statements completed, but the row count and open "
                                                   "transactions could not be read after them: "))
        << answer->notices.back();
    EXPECT_NE(answer->notices.back().find("left out of sync with the server and was closed"), std::string::npos)
        << answer->notices.back();
    const auto sessions = peer.sessions();
    for (const auto &batch : sessions.at(0).batches) EXPECT_EQ(batch.find("@@ROWCOUNT"), std::string::npos);
    EXPECT_TRUE(peer.wait_for([](const auto &sessions) { return sessions[0].client_closed; }));
}

TEST_F(ConsoleThroughPeer, AReplyAfterTheRunsProbeFailsTheNextOperationRatherThanAnsweringIt) {
    // The run's probe is answered twice: read as the answer to the next statement, the second
    // answer would show the probe's [[0,0]] as the result of SELECT 'mark1'.
    const tds::Reply probe = tds::Reply::rows(
        {{tds::int_column("", 4), tds::int_column("", 4)}, {{std::int64_t{0}, std::int64_t{0}}}});
    tds::TdsPeer peer;
    peer.script("@@ROWCOUNT", tds::Reply(probe).then_trailing(probe));
    peer.script("SELECT 'mark", tds::Reply::rows({{tds::varchar_column("", 5)}, {{std::string("mark1")}}}));
    auto driver = connect(config_for(peer));
    ASSERT_TRUE(driver);
    ASSERT_TRUE(run(driver->execute_query("", "SELECT 'mark0'")).ok());
    const auto shifted = run(driver->execute_query("", "SELECT 'mark1'"));
    ASSERT_FALSE(shifted.ok());
    EXPECT_NE(shifted.message().find("left out of sync with the server"), std::string::npos) << shifted.message();
    auto again = run(driver->execute_query("", "SELECT 'mark1'"));
    ASSERT_TRUE(again.ok()) << again.message();
    ASSERT_EQ(again->rows.size(), 1u);
    EXPECT_EQ(again->rows[0][0].text(), "mark1");
    EXPECT_EQ(peer.sessions().size(), 2u);
}

}  // namespace
}  // namespace morvex::db::mssql

// The console's executions on a driver over replying clients: the refusals that send nothing, what
// becomes of the shared client after each kind of outcome, and the cancel: the run abandoned, the
// old session killed from a new connection that becomes the shared client, within the kill bound.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "db/mssql/connect.hpp"
#include "db/mssql/script_run.hpp"
#include "replying_client.hpp"
#include "runtime/cancellation_token.hpp"

namespace morvex::db::mssql {
namespace {

using namespace std::chrono_literals;
using Texts = std::vector<std::string>;

// The scripted clients match on this exact text: it goes into the script's set of hanging
// statements, so a run of it lasts until it is cancelled.
constexpr auto long_statement = "WAITFOR DELAY '01:00:00'";

// The 300 ms reappears in the text that the unreachable-server test expects ("did not finish
// within 300ms"), so the two have to change together.
ClientConfig short_kill_bound() {
    ClientConfig config;
    config.limits.kill = 300ms;
    return config;
}

// Clients are told apart by their number in order of opening: client n holds session 50 + n with
// login time "tn", so client 1 is session 51, "t1". A test reads from these numbers whether the
// shared client was kept or replaced.
class ConsoleExecuteTest : public ReplyingDriverTest {
protected:
    ConsoleExecuteTest() : ReplyingDriverTest(short_kill_bound()) {
        // The probe answers the row count and the number of open transactions; a zero in the
        // second column means the script left none open.
        script_->replies[std::string(script_probe)] = MssqlResultSet{{"", ""}, {{MssqlInt{0}, MssqlInt{0}}}};
        script_->replies["SELECT 1"] = MssqlResultSet{{"one"}, {{MssqlInt{1}}}};
        script_->hanging.insert(long_statement);
        // The kills of sessions 51 to 53 succeed with an empty reply. A test that wants a refused
        // kill overwrites the entry for that session.
        for (int client = 1; client <= 3; ++client) {
            const SessionIdentity session{static_cast<std::int16_t>(50 + client), "t" + std::to_string(client)};
            script_->replies[kill_session_batch(session)] = MssqlResultSet{};
        }
    }

    // The client that the next operation runs on, and its session.
    int next_client() {
        // This sends a real query: it adds "SELECT 1" to the log and opens a client when the slot
        // is empty. Checks on what was sent or opened therefore come before the call.
        auto ran = run(driver_->query("SELECT 1"));
        EXPECT_TRUE(ran) << ran.message();
        return script_->sent_on.back();
    }
    // An empty answer means either that the client has no session identity or that the lock could
    // not be had.
    std::optional<SessionIdentity> session() {
        auto locked = run(driver_->lock_client());
        return locked ? locked->slot().session : std::nullopt;
    }

    // Runs the script with a token that fires once `fire_when` holds, checked every 5 ms.
    Result<records::QueryResult> run_cancelled_when(std::string sql, const std::function<bool()> &fire_when) {
        // The run holds this token by reference, so it has to be finished, through get(), before
        // the function returns. The polling has no time limit: a condition that stays false hangs
        // the test.
        runtime::CancellationToken token;
        // The async policy is needed: a deferred run would start only at get(), so a condition
        // waiting for its statement to be sent would never hold.
        auto running = std::async(std::launch::async,
                                  [&] { return run(driver_->execute_query_cancellable("", sql, token)); });
        while (!fire_when()) std::this_thread::sleep_for(5ms);
        token.cancel();
        return running.get();
    }

    // Compares whole batches, not parts of them. The log is copied on the runtime, so this may be
    // called while a run is in progress.
    bool was_sent(const std::string &text) {
        auto sent = run(sent_texts());
        return std::find(sent.begin(), sent.end(), text) != sent.end();
    }
    // The log is written on the runtime's threads while a run goes on.
    boost::asio::awaitable<Texts> sent_texts() {
        // The copy is complete before the lock is released, and nothing is awaited while it is
        // held.
        std::lock_guard lock(script_->log_mutex);
        co_return script_->sent;
    }
};

TEST_F(ConsoleExecuteTest, AnEmptyScriptIsRefusedWithoutConnecting) {
    script_->replies["SELECT 2"] = ClientError{ClientErrorKind::Io, "Read from the server failed"};
    ASSERT_FALSE(run(driver_->query("SELECT 2")));  // the slot is empty now
    // Were the refusal to try a connection first, this text would come back in place of "Query is
    // empty".
    script_->open_failure = "TCP connect failed: Connection refused (os error 111)";
    script_->sent.clear();
    // The last script consists of separators alone, so splitting it leaves no batch to run.
    for (const auto *sql : {"", "  \n\t", "GO\nGO"}) {
        auto result = run(driver_->execute_query("db", sql));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.message(), "Query is empty") << '"' << sql << '"';
    }
    EXPECT_TRUE(script_->sent.empty());
    EXPECT_EQ(script_->opened, 1);
}

TEST_F(ConsoleExecuteTest, ACancelThatCameFirstSendsNothing) {
    runtime::CancellationToken token;
    token.cancel();
    auto result = run(driver_->execute_query_cancellable("db", "SELECT 1", token));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Query cancelled");
    EXPECT_TRUE(script_->sent.empty());
    EXPECT_EQ(next_client(), 1);
}

// The cases share one driver, so each starts on the client the previous one left: the first three
// run on client 1, the fourth on 2, the fifth on 3, and the last check finds client 4. A server
// error keeps the client, while a protocol error or a SET drops it, even if the script then fails.
TEST_F(ConsoleExecuteTest, WhatTheOutcomeLeavesInTheSlot) {
    script_->replies["SET NOCOUNT ON"] = MssqlResultSet{};
    script_->replies["SELECT missing"] = ClientError{ClientErrorKind::Server, "Invalid column name 'missing'."};
    script_->replies["SELECT broken"] = ClientError{ClientErrorKind::Protocol, "The reply stream is out of sync"};
    const struct {
        std::string script;
        std::string message;  // empty: succeeds
        bool keeps_client;
    } cases[] = {
        {"SELECT missing", "Invalid column name 'missing'.", true},
        {"SELECT 1", "", true},
        {"SET NOCOUNT ON\nGO\nSELECT 1", "", false},
        {"SET NOCOUNT ON\nGO\nSELECT missing", "Invalid column name 'missing'.", false},
        {"SELECT broken", "The reply stream is out of sync", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.script);
        // The slot is filled here, because the check that ends the previous case has already
        // opened any replacement. This is the session the script will run on.
        const auto before = session();
        const int client = script_->sent_on.empty() ? 1 : next_client();
        auto result = run(driver_->execute_query("", c.script));
        EXPECT_EQ(result ? std::string() : result.message(), c.message);
        // A failed result carries just its message, so the notice can be checked only where the
        // script succeeded.
        if (result && !c.keeps_client) {
            EXPECT_EQ(result->notices.back(),
                      "This script changed session state (SET, temporary tables, ...). That only applied to this run: "
                      "the connection was closed afterwards so it doesn't affect later queries.");
        }
        if (result && c.keeps_client) {
            EXPECT_TRUE(result->notices.empty());
        }
        EXPECT_EQ(next_client(), c.keeps_client ? client : client + 1);
        if (c.keeps_client) {
            EXPECT_EQ(session(), before);
        }
    }
}

TEST_F(ConsoleExecuteTest, ACancelDuringAStatementKillsItsSessionFromTheClientThatReplacesIt) {
    auto result = run_cancelled_when(long_statement, [&] { return was_sent(long_statement); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Query cancelled");
    // No probe or rollback on the abandoned connection; the kill of session 51 from client 2.
    EXPECT_EQ(script_->sent, (Texts{long_statement, kill_session_batch(SessionIdentity{51, "t1"})}));
    // Runs parallel to the list of sent texts: the statement went out on client 1, its kill on
    // client 2.
    EXPECT_EQ(script_->sent_on, (std::vector<int>{1, 2}));
    EXPECT_EQ(next_client(), 2);
    EXPECT_EQ(session(), (SessionIdentity{52, "t2"}));
    EXPECT_EQ(script_->opened, 2);
}

TEST_F(ConsoleExecuteTest, ACancelWithoutASessionIdentitySendsNoKillButStillReplacesTheClient) {
    // Client 2 opens without an identity. The Io failure below drops client 1, which makes client
    // 2 the shared one before the cancel.
    script_->without_session = {2};
    script_->replies["SELECT 2"] = ClientError{ClientErrorKind::Io, "Read from the server failed"};
    ASSERT_FALSE(run(driver_->query("SELECT 2")));
    ASSERT_EQ(next_client(), 2);
    ASSERT_FALSE(session());

    auto result = run_cancelled_when(long_statement, [&] { return was_sent(long_statement); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Query cancelled");
    // The statement being last in the log shows that no kill followed it. The server did
    // acknowledge this cancel, so the message stays the plain one.
    EXPECT_EQ(script_->sent.back(), long_statement);
    EXPECT_EQ(next_client(), 3);
}

TEST_F(ConsoleExecuteTest, ACancelWhileTheServerIsUnreachableEndsWithinTheKillBoundUnconfirmed) {
    // Neither the attention nor the kill reached the server: the statement may run on and commit.
    script_->cancel_unacknowledged = true;
    auto result = run_cancelled_when(long_statement, [&] {
        if (!was_sent(long_statement)) return false;
        // Set after the statement is out and before the token fires, so that it is the opening of
        // the kill's connection that hangs.
        script_->open_hangs = true;
        return true;
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "The cancel is not confirmed (" + std::string(unacknowledged_cancel) +
                                    "), and ending its session from a new connection did not finish within 300ms. "
                                    "The statement may still be running, and may still commit.");
    script_->open_hangs = false;
    // With opening refused, the next query can fail with this text only if the slot is empty:
    // neither the old client nor the kill's unfinished one was kept.
    script_->open_failure = "TCP connect failed: Connection refused (os error 111)";
    auto next = run(driver_->query("SELECT 1"));
    ASSERT_FALSE(next);
    EXPECT_EQ(next.message(), "TCP connect failed: Connection refused (os error 111)");
}

TEST_F(ConsoleExecuteTest, ACancelTheServerDidNotAcknowledgeIsConfirmedOnlyByTheKillOfItsSession) {
    script_->cancel_unacknowledged = true;
    const std::string refusal = "User does not have permission to use the KILL statement.";
    // Replaces the successful reply from the fixture, so the second cancel meets a refusal. Client
    // 3, opened for that kill, still becomes the shared client, and having no identity it sets up
    // the third case.
    script_->replies[kill_session_batch(SessionIdentity{52, "t2"})] = ClientError{ClientErrorKind::Server, refusal};
    script_->without_session = {3};
    const auto unconfirmed = [](const std::string &why) {
        return "The cancel is not confirmed (" + std::string(unacknowledged_cancel) + "), and " + why +
               ". The statement may still be running, and may still commit.";
    };
    // Each cancel leaves the kill's connection as the shared client: client 2, then 3, then 4.
    const std::string expected[] = {
        "Query cancelled",
        unconfirmed("the server refused to end its session: " + refusal),
        unconfirmed("its session is not known, so it could not be ended from another connection"),
    };
    for (const auto &message : expected) {
        SCOPED_TRACE(message);
        // The same statement is sent in every round, so finding it anywhere in the log would fire
        // the token too early. After the first round the log holds the statement and its kill; the
        // second cancel waits for a third entry that is the statement again.
        const auto before = script_->sent.size();
        auto result = run_cancelled_when(long_statement, [&] {
            auto sent = run(sent_texts());
            return sent.size() > before && sent.back() == long_statement;
        });
        ASSERT_FALSE(result);
        EXPECT_EQ(result.message(), message);
    }
    EXPECT_EQ(next_client(), 4);
}

TEST_F(ConsoleExecuteTest, ACancelDuringTheProbeAfterTheLastStatementAnswersWhatTheScriptDid) {
    // The statement is complete (committed, had it changed anything): "Query cancelled" would say
    // it did not run.
    script_->gated.insert(std::string(script_probe));
    runtime::CancellationToken token;
    auto running = std::async(std::launch::async,
                              [&] { return run(driver_->execute_query_cancellable("", "SELECT 1", token)); });
    while (!was_sent(std::string(script_probe))) std::this_thread::sleep_for(5ms);
    token.cancel();
    // The probe is never answered: the cancel alone ends it.
    auto result = running.get();
    script_->gate.cancel();
    ASSERT_TRUE(result) << result.message();
    EXPECT_EQ(result->columns, std::vector<std::string>{"one"});
    EXPECT_EQ(result->rows.size(), 1u);
    // Nothing was killed; the client that the probe was stopped on is dropped, and the next
    // operation opens another.
    EXPECT_EQ(script_->sent, (Texts{"SELECT 1", std::string(script_probe)}));
    EXPECT_EQ(next_client(), 2);
}

TEST_F(ConsoleExecuteTest, ACancelWhileWaitingForTheLockLeavesTheOtherOperationAlone) {
    // Keeps the first query unanswered and thus holding the client, so the execution below has to
    // wait for the lock.
    script_->gated.insert("SELECT 1");
    auto other = std::async(std::launch::async, [&] { return run(driver_->query("SELECT 1")); });
    while (!was_sent("SELECT 1")) std::this_thread::sleep_for(5ms);
    // Long enough for the execution to queue behind the running query.
    auto result = run_cancelled_when("SELECT 1", [] {
        std::this_thread::sleep_for(30ms);
        return true;
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), "Query cancelled");
    // Still waiting after the cancel: the token ended its own run and not the query that holds the
    // client.
    EXPECT_EQ(other.wait_for(0s), std::future_status::timeout);
    // Has to come before get(), which would otherwise wait on a reply that is still held back.
    script_->gate.cancel();
    auto rows = other.get();
    ASSERT_TRUE(rows) << rows.message();
    // Both operations use the same text, so a single entry shows that the cancelled one sent
    // nothing.
    EXPECT_EQ(script_->sent, Texts{"SELECT 1"});
    EXPECT_EQ(script_->opened, 1);
}

}  // namespace
}  // namespace morvex::db::mssql

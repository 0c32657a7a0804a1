// The SQL Server driver's shared client with a scripted client behind its slot: which failures keep
// the client and its session, which empty the slot, how a later operation reopens it, that the
// operations of one driver never overlap on the client, and the operations that never touch it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "db/mssql/driver.hpp"
#include "records/json_write.hpp"
#include "runtime/all_or_first_failure.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"

namespace morvex::db::mssql {
namespace {

using namespace std::chrono_literals;

// The server the scripted clients talk to: what they were sent, and how the next open or batch ends.
struct ScriptedServer {
    // Read by the connector at each open. Setting it to false does not disturb a client that is
    // already open.
    bool reachable = true;
    // Counts successful opens and also supplies the client ids: the first client is 1, and a
    // refused open uses up no number.
    int opened = 0;
    std::vector<std::string> log;  // "<client>: <sql>", and "<client> begins/ends" around slow batches
    // Ends one exchange and is cleared by it, so the statement after the failing one succeeds
    // unless a test sets it again.
    std::optional<ClientError> next_failure;
    // At zero an exchange neither waits nor logs its begin and end, which keeps the expected logs
    // of the other tests to one line per statement.
    std::chrono::milliseconds batch_time{0};
};

// A client that answers without a server. The calls that send a statement go through exchange(),
// which logs it and applies the scripted failure. Result cells carry the client's own id, so a
// test can tell from an answer whether the driver kept its client or opened a new one.
class ScriptedClient final : public MssqlClient {
public:
    ScriptedClient(std::shared_ptr<ScriptedServer> server, int id) : server_(std::move(server)), id_(id) {}

    boost::asio::awaitable<ClientResult<BatchReply>> run_batch(std::string sql, KeptResults kept) override {
        auto done = co_await exchange(std::move(sql));
        if (!done) co_return std::move(done).error();
        BatchReply reply;
        // The result set is filled in only when the caller asked to keep the first one. Otherwise
        // the reply stays as constructed.
        if (kept == KeptResults::first) reply.first = MssqlResultSet{{"c"}, {{MssqlInt{id_}}}};
        co_return reply;
    }

    boost::asio::awaitable<ClientResult<std::uint64_t>> execute_counted(std::string sql) override {
        auto done = co_await exchange(std::move(sql));
        if (!done) co_return std::move(done).error();
        co_return std::uint64_t{3};
    }

    boost::asio::awaitable<ClientResult<std::vector<CappedResultSet>>> run_collecting(std::string sql,
                                                                                      std::uint64_t) override {
        auto done = co_await exchange(std::move(sql));
        if (!done) co_return std::move(done).error();
        co_return std::vector<CappedResultSet>{{MssqlResultSet{{"c"}, {{MssqlInt{id_}}}}, 1}};
    }

    boost::asio::awaitable<ClientResult<RowBatch>> stream_batch(std::string sql, std::size_t) override {
        auto done = co_await exchange(std::move(sql));
        if (!done) co_return std::move(done).error();
        co_return RowBatch{{"c"}, {{MssqlInt{id_}}}, true, true};
    }

    // Sends no statement, so it bypasses exchange(): it leaves no log line and does not use up a
    // scripted failure.
    boost::asio::awaitable<ClientResult<RowBatch>> next_rows(std::size_t) override {
        co_return RowBatch{{}, {}, false, true};
    }

    boost::asio::awaitable<ClientResult<void>> run_executesql(std::string statement) override {
        co_return co_await exchange(std::move(statement));
    }

private:
    // The wait comes first, then the log line, then the failure. A statement that is made to fail
    // is therefore still in the log, and in slow mode its text follows the "ends" line.
    boost::asio::awaitable<ClientResult<void>> exchange(std::string sql) {
        auto tag = std::to_string(id_);
        if (server_->batch_time > 0ms) {
            server_->log.push_back(tag + " begins");
            // Waiting on a timer suspends this coroutine and lets others run meanwhile. A second
            // operation that did not wait its turn would log its "begins" before this one's
            // "ends".
            boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, server_->batch_time);
            co_await timer.async_wait(boost::asio::use_awaitable);
            server_->log.push_back(tag + " ends");
        }
        server_->log.push_back(tag + ": " + sql);
        // Taking the failure and clearing it in one step is what limits it to a single exchange.
        if (auto failure = std::exchange(server_->next_failure, std::nullopt)) co_return std::move(*failure);
        co_return ClientResult<void>{};
    }

    std::shared_ptr<ScriptedServer> server_;
    int id_;
};

// Makes the connector that the driver calls for its first client and again whenever its slot is
// empty. It holds the shared server state, so a test can change that state between opens. Each
// client gets its own session identity: client 1 has spid 51, client 2 has spid 52.
ClientConnector scripted_connector(const std::shared_ptr<ScriptedServer> &server) {
    return [server](const ClientConfig &) -> boost::asio::awaitable<Result<OpenedClient>> {
        // Returns before the counter moves, so a refused open leaves the opened count as it was.
        if (!server->reachable) co_return make_error("TCP connect failed: Connection refused (os error 111)");
        const int id = ++server->opened;
        co_return OpenedClient{
            std::make_unique<ScriptedClient>(server, id),
            SessionIdentity{static_cast<std::int16_t>(50 + id), "2026-12-19T05:0" + std::to_string(id)}};
    };
}

// Connects a driver to the scripted server before each test, so a test starts with client 1 in the
// slot and an opened count of 1. Tests steer what follows through server_.
class DriverSlotTest : public ::testing::Test {
protected:
    DriverSlotTest() {
        auto connected = run(MssqlDriver::connect_with(ClientConfig{}, scripted_connector(server_)));
        // The ASSERT macros cannot be used in a constructor, so a failed connect is thrown and
        // fails the test.
        if (!connected) throw std::runtime_error(connected.message());
        driver_ = std::move(connected).value();
    }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    // The session of the slot's client, reopening first as any operation would.
    std::optional<SessionIdentity> session() {
        auto locked = run(driver_->lock_client());
        if (!locked) return std::nullopt;
        return locked->slot().session;
    }

    // The client id that answered a query (the scripted clients answer their own id).
    Json answering_client() {
        auto rows = run(driver_->query("SELECT 1"));
        // A failure comes back as its message, so a comparison with a client id fails and prints
        // the reason.
        if (!rows) return Json(rows.message());
        return rows->rows.at(0).at(0);
    }

    // Members are destroyed in reverse order, so the driver is released while the runtime and the
    // scripted server still exist.
    runtime::Runtime runtime_;
    std::shared_ptr<ScriptedServer> server_ = std::make_shared<ScriptedServer>();
    std::shared_ptr<MssqlDriver> driver_;
};

TEST_F(DriverSlotTest, AServerErrorKeepsTheClientAndItsSession) {
    const auto before = session();
    ASSERT_TRUE(before);
    // The failure is of kind Server: the server answered, so the connection can still be used. The
    // same client id, the same session and an opened count of 1 afterwards show that nothing was
    // reopened.
    server_->next_failure = ClientError{ClientErrorKind::Server, "Token error: 'Incorrect syntax near 'FROM'.'"};
    auto failed = run(driver_->query("SELECT FROM"));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "Token error: 'Incorrect syntax near 'FROM'.'");

    EXPECT_EQ(answering_client(), 1);
    EXPECT_EQ(session(), before);
    EXPECT_EQ(server_->opened, 1);
}

TEST_F(DriverSlotTest, ABrokenConnectionEmptiesTheSlotAndTheNextOperationOpensANewSession) {
    // Each round starts with a client in the slot, because the query at the end of the round
    // before reopened it. In the first round opened is 1, so the next answer comes from client 2
    // with spid 52.
    for (auto kind : {ClientErrorKind::Io, ClientErrorKind::Protocol, ClientErrorKind::Cancelled}) {
        const int opened = server_->opened;
        const auto before = session();
        server_->next_failure = ClientError{kind, "Read from the server failed"};
        // The empty database name means no USE is sent, so the scripted failure hits the UPDATE
        // itself.
        auto failed = run(driver_->execute_in("", "UPDATE t SET a = 1"));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.message(), "Read from the server failed");
        EXPECT_EQ(server_->opened, opened);  // no reconnect within the failed exchange

        EXPECT_EQ(answering_client(), opened + 1);
        EXPECT_NE(session(), before);
        EXPECT_EQ(session()->spid, 50 + opened + 1);
    }
}

TEST_F(DriverSlotTest, AnUnreachableServerFailsEveryOperationUntilItIsBack) {
    server_->next_failure = ClientError{ClientErrorKind::Io, "Write to the server failed"};
    // This failure empties the slot, so the operations below have to open a client and meet the
    // unreachable server.
    ASSERT_FALSE(run(driver_->query("SELECT 1")));
    server_->reachable = false;
    // Two rounds show that a failed open leaves the slot empty and is tried afresh by the next
    // operation, with the connect error reported each time.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto failed = run(driver_->query("SELECT 1"));
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.message(), "TCP connect failed: Connection refused (os error 111)");
        EXPECT_EQ(run(driver_->test_connection()).message(), "TCP connect failed: Connection refused (os error 111)");
    }
    server_->reachable = true;
    EXPECT_TRUE(run(driver_->test_connection()).ok());
    // Client 2 is the one opened after the server came back. The refused opens are not counted.
    EXPECT_EQ(server_->opened, 2);
    EXPECT_EQ(server_->log.back(), "2: SELECT 1");
}

TEST_F(DriverSlotTest, TwoOperationsStartedTogetherRunOneAfterTheOther) {
    // Long enough for the second operation to start while the first is still waiting, if nothing
    // held it back.
    server_->batch_time = 30ms;
    auto both = runtime::all_or_first_failure(driver_->query("SELECT 'first'"),
                                              driver_->query_in("db", "SELECT 'second'"));
    ASSERT_TRUE(run(std::move(both)));
    // Every "begins" is followed by its own "ends", so no two batches overlap. The USE and its
    // SELECT are also neighbours: no other operation gets between a database switch and the
    // statement that relies on it.
    const std::vector<std::string> expected{"1 begins", "1 ends", "1: SELECT 'first'",
                                            "1 begins", "1 ends", "1: USE [db]",
                                            "1 begins", "1 ends", "1: SELECT 'second'"};
    EXPECT_EQ(server_->log, expected);
}

TEST_F(DriverSlotTest, TheDatabaseSwitchPrecedesTheStatementAndItsFailureEndsTheOperation) {
    // A name of blanks counts as no database, so the log starts with the statement and not with a
    // USE.
    ASSERT_TRUE(run(driver_->execute_in("  ", "SELECT 1")));
    ASSERT_TRUE(run(driver_->query_in("my]db", "SELECT 2")));
    // The USE is the first exchange of the next operation, so it takes this failure. SELECT 3 is
    // then missing from the log, since it would have run in the wrong database.
    server_->next_failure = ClientError{ClientErrorKind::Server, "Token error: 'Database 'nope' does not exist.'"};
    auto refused = run(driver_->query_in("nope", "SELECT 3"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "Token error: 'Database 'nope' does not exist.'");
    const std::vector<std::string> expected{"1: SELECT 1", "1: USE [my]]db]", "1: SELECT 2", "1: USE [nope]"};
    EXPECT_EQ(server_->log, expected);
}

TEST_F(DriverSlotTest, TheFixedAnswersAndRefusalsNeverTouchTheClient) {
    server_->next_failure = ClientError{ClientErrorKind::Io, "Read from the server failed"};
    ASSERT_FALSE(run(driver_->query("SELECT 1")));  // the slot is empty now
    // With the slot empty and the server unreachable, an operation that asked for the client would
    // fail to connect. The answers below therefore show that they do without it.
    server_->reachable = false;
    const auto logged = server_->log.size();

    EXPECT_EQ(run(driver_->create_role({})).message(), "Creating SQL Server logins from Morvex is not supported yet");
    EXPECT_EQ(run(driver_->alter_role({})).message(), "Altering SQL Server logins from Morvex is not supported yet");
    EXPECT_EQ(run(driver_->drop_role("sa")).message(), "Dropping SQL Server logins from Morvex is not supported yet");
    auto stats = run(driver_->get_database_stats());
    ASSERT_TRUE(stats);
    // Compared as JSON text with a default DatabaseStats, so a field that was filled in and is
    // part of that text would show up as a difference.
    EXPECT_EQ(records::to_json_text(*stats), records::to_json_text(records::DatabaseStats{}));
    EXPECT_TRUE(run(driver_->get_locks())->empty());
    EXPECT_TRUE(run(driver_->get_server_config())->empty());
    EXPECT_TRUE(run(driver_->list_referenced_by("db", "dbo", "t"))->empty());
    EXPECT_TRUE(run(driver_->close()));

    // The log length and the opened count are checked together: nothing was sent, and no client
    // was opened to answer.
    EXPECT_EQ(server_->log.size(), logged);
    EXPECT_EQ(server_->opened, 1);
}

TEST_F(DriverSlotTest, ConstructionFailsWithTheOpenErrorUnchanged) {
    // The fixture has already connected by now, so this affects just the second driver made here.
    server_->reachable = false;
    auto refused = run(MssqlDriver::connect_with(ClientConfig{}, scripted_connector(server_)));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "TCP connect failed: Connection refused (os error 111)");
}

TEST(MssqlConnectionBroken, ClientKindsAndTheOutOfSyncText) {
    // Pairs a client error kind with the expected verdict. The kind Cancelled is covered by the
    // slot test for broken connections above.
    struct Case {
        ClientErrorKind kind;
        bool broken;
    };
    for (auto [kind, broken] : {Case{ClientErrorKind::Io, true}, Case{ClientErrorKind::Protocol, true},
                                Case{ClientErrorKind::Server, false}, Case{ClientErrorKind::Other, false}}) {
        // The kind decides, whatever the words.
        EXPECT_EQ(mssql_connection_broken(ClientError{kind, "connection was left out of sync"}), broken);
        EXPECT_EQ(mssql_connection_broken(ClientError{kind, "Read from the server failed"}), broken);
    }
    // An error without a client kind is judged by its text. The phrase may stand anywhere in it,
    // but its case must match, so a capital C at the start is enough to miss it.
    EXPECT_TRUE(mssql_connection_broken(make_error("connection was left out of sync with the server")));
    EXPECT_TRUE(mssql_connection_broken(make_error("script: the connection was left out of sync (TDS)")));
    EXPECT_FALSE(mssql_connection_broken(make_error("Connection was left out of sync with the server")));
    EXPECT_FALSE(mssql_connection_broken(make_error("CONNECTION WAS LEFT OUT OF SYNC")));
    // The same words count as broken with the kind Io above. Without a kind they say nothing about
    // the connection.
    EXPECT_FALSE(mssql_connection_broken(make_error("Read from the server failed")));
}

}  // namespace
}  // namespace morvex::db::mssql

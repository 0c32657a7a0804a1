// Driver operations over FreeTDS against the scripted peer, seen from the wire: the texts each
// operation sends on which connection, names and values outside ASCII as the server receives them,
// row counts as the server reports them, and which connection is left open afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/mssql/catalog_queries.hpp"
#include "db/mssql/connect.hpp"
#include "db/mssql/driver.hpp"
#include "mssql/peer_client_config.hpp"
#include "mssql/tds_peer.hpp"
#include "records/json_write.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/cancel_request.hpp"
#include "support/export_stream_run.hpp"

namespace morvex::db::mssql {
namespace {

namespace tds = ::morvex::testing::tds;
using namespace std::chrono_literals;
using Texts = std::vector<std::string>;
using records::ColumnDefinition;

// What a session sent besides what every connection sends first: the session settings and the probe.
Texts work_of(const tds::SessionRecord &session) {
    // Leaves the batches that the driver's operations caused, in the order sent, so tests can
    // compare them by position.
    Texts work;
    for (const auto &batch : session.batches) {
        // The probe is recognised by @@SPID anywhere in the text, so a test statement that
        // contains it would be dropped here as well.
        if (batch.starts_with("SET ANSI_NULLS ON") || batch.find("@@SPID") != std::string::npos) continue;
        work.push_back(batch);
    }
    return work;
}

class DriverOverTheWire : public ::testing::Test {
protected:
    // Called by each test after it has scripted its replies. It is a void function of its own
    // because ASSERT_TRUE returns from the function it stands in.
    void connect() {
        auto connected = run(MssqlDriver::connect_with(peer_client_config(peer_, 5s), connect_client));
        ASSERT_TRUE(connected.ok()) << connected.message();
        driver_ = std::move(connected).value();
    }

    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    // How an export ended together with what its reader received, since an export can fail after
    // it has delivered rows.
    struct Exported {
        Result<void> outcome;
        std::string seen;
    };
    // Runs one export to its end while a second thread reads the channel. The channel holds a
    // limited amount and run() blocks this thread, so without a concurrent reader a large export
    // would wait for room that never comes.
    Exported export_query(const std::string &database, const std::string &sql) {
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reader = std::async(std::launch::async, db::testing::read_all, std::move(receiver));
        auto exported = run(db::testing::stream_then_finish(*driver_, database, sql, std::move(sender)));
        // The export has finished by this point, and get() then waits until the reader has taken
        // what is left in the channel.
        return {std::move(exported.outcome), reader.get()};
    }

    // Declared first and so destroyed last: the driver and its connections go before the runtime
    // and the peer they use.
    tds::TdsPeer peer_;
    runtime::Runtime runtime_;
    std::shared_ptr<MssqlDriver> driver_;
};

TEST_F(DriverOverTheWire, AnExportRunsOnAConnectionOfItsOwnThatNeverCommitsAndIsClosedAfterwards) {
    tds::ResultSet many{{tds::int_column("n", 4), tds::nvarchar_column("label", 40)}, {}};
    // The 2500 rows are more than two full batches of 1000, so the export has to deliver 1000,
    // 1000 and a remainder of 500.
    for (std::int64_t n = 1; n <= 2500; ++n) many.rows.push_back({n, std::string("\u65e5\u672c ") + std::to_string(n)});
    peer_.script("SELECT n, label FROM t", tds::Reply::rows(many));
    // Two result sets in one reply, which an export has to refuse because it can write just one.
    peer_.script("SELECT two", tds::Reply::rows({{tds::int_column("a", 4)}, {{std::int64_t{1}}}})
                                   .then_rows({{tds::int_column("b", 4)}, {{std::int64_t{2}}}}));
    connect();

    const auto exported = export_query("sh]op", "SELECT n, label FROM t");
    ASSERT_TRUE(exported.outcome) << exported.outcome.message();
    EXPECT_EQ(exported.seen, "Columns(n,label) Rows(1000) Rows(1000) | Rows(500) End");
    // The peer notices a closed connection in its own time, possibly after the export has
    // returned, so the test waits for it before it looks at the sessions.
    ASSERT_TRUE(peer_.wait_for([](const auto &sessions) { return sessions.size() == 2 && sessions[1].client_closed; }));
    auto sessions = peer_.sessions();
    EXPECT_EQ(work_of(sessions[0]), Texts{});
    // Session 0 is the shared client and has done no work. Session 1 belongs to the export: it
    // switches the database, opens a transaction and closes without a COMMIT.
    EXPECT_EQ(work_of(sessions[1]), (Texts{"USE [sh]]op]", "BEGIN TRANSACTION", "SELECT n, label FROM t"}));

    const auto two = export_query("", "SELECT two");
    ASSERT_FALSE(two.outcome);
    EXPECT_EQ(two.outcome.message(),
              "The query returned more than one result set; only a query with a single result can be exported in "
              "full.");
    // The refused export had a connection of its own too, the third, and it is closed after the
    // failure just as after a success.
    ASSERT_TRUE(peer_.wait_for([](const auto &sessions) { return sessions.size() == 3 && sessions[2].client_closed; }));
    EXPECT_FALSE(peer_.sessions()[0].client_closed);
}

TEST_F(DriverOverTheWire, AnExportEndsWithItsConnectionWhenTheReaderStopsOrTheServerGoesAway) {
    // More rows than the channel holds: the export waits for the reader, which stops after one batch.
    tds::ResultSet many{{tds::int_column("n", 4)}, {}};
    for (std::int64_t n = 1; n <= 120000; ++n) many.rows.push_back({n});
    peer_.script("SELECT n FROM big", tds::Reply::rows(many));
    // The connection closes after one row, so the export has rows to deliver but never sees a
    // proper end.
    peer_.script("SELECT n FROM cut", tds::Reply::rows({{tds::int_column("n", 4)}, {{std::int64_t{1}}}}).then_close());
    connect();

    auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
    // Takes two items, the columns and the first batch of rows, and returns. The receiver is a
    // parameter of the lambda, so it is destroyed there, and that is how the export learns that
    // nobody reads any more.
    auto reader = std::async(
        std::launch::async,
        [](ExportChannel::Receiver stopping) {
            (void)stopping.receive();
            (void)stopping.receive();
        },
        std::move(receiver));
    const auto stopped = run(db::testing::stream_then_finish(*driver_, "", "SELECT n FROM big", std::move(sender)));
    reader.get();
    ASSERT_FALSE(stopped.outcome);
    EXPECT_EQ(stopped.outcome.message(), "The export was stopped.");
    // Fewer rows pushed than the query returns shows that the export gave up midway and did not
    // run to the end unread.
    EXPECT_LT(stopped.pushed, 120000u);

    const auto cut = export_query("", "SELECT n FROM cut");
    EXPECT_FALSE(cut.outcome);
    // The shared client was never involved: it still serves without a reconnect.
    EXPECT_TRUE(run(driver_->query("SELECT 1")));
    // One session for the shared client and one for each of the two exports.
    EXPECT_EQ(peer_.sessions().size(), 3u);
}

TEST_F(DriverOverTheWire, AnImportWhoseConnectionBreaksSendsNoRollbackAndTheNextOperationReconnects) {
    // Rows go out in chunks of 100, so v150 is in the second chunk, rows 101 to 200. That chunk
    // contains both scripted texts and has to get this reply, not the general row count below.
    peer_.script("N'v150'", tds::Reply::nothing().then_close());
    peer_.script("INSERT INTO", tds::Reply::row_count(100));
    connect();
    std::vector<Row> rows;
    for (int n = 1; n <= 250; ++n) rows.push_back({Json(n), Json(fmt::format("v{}", n))});

    EXPECT_FALSE(run(driver_->import_data("shop", "dbo", "t", {"id", "name"}, rows)));
    const auto first = work_of(peer_.sessions().at(0));
    // The five are the column listing, the USE, the BEGIN TRANSACTION and two chunks. Nothing
    // follows the chunk that broke the connection: a rollback could not be delivered on it.
    ASSERT_EQ(first.size(), 5u);
    EXPECT_EQ(first[0], mssql_columns_query("shop", "dbo", "t"));
    EXPECT_TRUE(first[4].find("N'v150'") != std::string::npos);
    EXPECT_TRUE(run(driver_->query("SELECT 1")));
    // The import used the shared client, so its loss leaves the slot empty and the query opens the
    // second session.
    EXPECT_EQ(peer_.sessions().size(), 2u);
}

TEST_F(DriverOverTheWire, AnImportSendsChunksInOneTransactionAndCountsTheRowsTheServerReports) {
    // The last chunk holds rows 201 to 250 and reports 50. With 100 from each of the two before
    // it, the server's counts add up to 250.
    peer_.script("N'v250'", tds::Reply::row_count(50));
    peer_.script("INSERT INTO", tds::Reply::row_count(100));
    connect();
    std::vector<Row> rows;
    for (int n = 1; n <= 250; ++n) rows.push_back({Json(n), Json(fmt::format("v{}", n))});

    const auto written = run(driver_->import_data("shop", "dbo", "t", {"id", "na]me"}, rows));
    ASSERT_TRUE(written) << written.message();
    EXPECT_EQ(written.value(), 250u);
    const auto work = work_of(peer_.sessions().at(0));
    // Listing, USE, BEGIN, three chunks and COMMIT. The listing stands before the USE, so its
    // query has to name the database itself.
    ASSERT_EQ(work.size(), 7u);
    EXPECT_EQ(work[0], mssql_columns_query("shop", "dbo", "t"));
    EXPECT_EQ(work[1], "USE [shop]");
    EXPECT_EQ(work[2], "BEGIN TRANSACTION");
    // Numbers are written bare and texts as N'' literals. The bracket in the column name na]me is
    // doubled.
    EXPECT_TRUE(work[3].starts_with("INSERT INTO [dbo].[t] ([id], [na]]me]) VALUES (1, N'v1'), (2, N'v2')"));
    EXPECT_TRUE(work[4].starts_with("INSERT INTO [dbo].[t] ([id], [na]]me]) VALUES (101, N'v101')"));
    EXPECT_TRUE(work[5].ends_with("(250, N'v250')"));
    EXPECT_EQ(work[6], "COMMIT TRANSACTION");
}

TEST_F(DriverOverTheWire, ARefusedChunkRollsTheImportBackAndSendsNothingAfterIt) {
    // Hits the second chunk by a value in it. This is an error message on a working connection,
    // unlike a closed one, so the driver can still send a rollback.
    peer_.script("N'v150'", tds::Reply::message({2627, 14, "Violation of PRIMARY KEY constraint 'PK_t'."}));
    peer_.script("INSERT INTO", tds::Reply::row_count(100));
    connect();
    std::vector<Row> rows;
    for (int n = 1; n <= 250; ++n) rows.push_back({Json(n), Json(fmt::format("v{}", n))});

    const auto written = run(driver_->import_data("shop", "dbo", "t", {"id", "name"}, rows));
    ASSERT_FALSE(written);
    EXPECT_NE(written.message().find("Violation of PRIMARY KEY constraint 'PK_t'."), std::string::npos)
        << written.message();
    auto work = work_of(peer_.sessions().at(0));
    // The listing, the USE, the BEGIN, two chunks and the rollback. The third chunk, rows 201 to
    // 250, is not sent.
    ASSERT_EQ(work.size(), 6u);
    // The condition matters because the server may have ended the transaction itself on an error,
    // and a ROLLBACK without an open transaction is an error of its own.
    EXPECT_EQ(work[5], "IF @@TRANCOUNT > 0 ROLLBACK TRANSACTION");
    // The client that rolled back serves the next operation.
    EXPECT_TRUE(run(driver_->query("SELECT 1")));
    EXPECT_EQ(peer_.sessions().size(), 1u);
}

TEST_F(DriverOverTheWire, NamesAndTextsOutsideAsciiReachTheServerIntact) {
    connect();
    // Holds a closing bracket, an apostrophe and a character beyond the 16-bit range, which takes
    // two units in UTF-16. Between brackets only the bracket is doubled and the apostrophe stays
    // single.
    const std::string table = "\u6ce8\u6587]'\U0001F600";
    ASSERT_TRUE(run(driver_->create_table("\u00e9t\u00e9", "d]bo", table,
                                          {ColumnDefinition{"n\u00e4me]", "nvarchar(20)", false, true, "N'\u00fc'"}})));
    ASSERT_TRUE(run(driver_->truncate_table("\u00e9t\u00e9", "d]bo", table)));
    // One value of each sort: a text with an apostrophe, an array, which is written as its JSON
    // text within a literal, and a null, which becomes a bare NULL.
    std::vector<Row> rows{{Json("it's \u65e5\u672c \U0001F600"), Json::array({"a'b"}), Json(nullptr)}};
    // The empty database name means no USE, so in the list below the BEGIN TRANSACTION comes
    // straight after the TRUNCATE.
    ASSERT_TRUE(run(driver_->import_data("", "d]bo", table, {"a", "b", "c"}, rows)));
    auto work = work_of(peer_.sessions().at(0));
    // The import reads the column listing first; its text is the catalog's own.
    ASSERT_GT(work.size(), 4u);
    // Positions 0 to 3 are a USE and a statement for the create and again for the truncate, so the
    // listing is at position 4. It is checked by its start and removed, so the rest can be
    // compared as a whole.
    EXPECT_TRUE(work[4].starts_with("EXEC sp_executesql N'SELECT o.name, c.name,")) << work[4];
    work.erase(work.begin() + 4);
    EXPECT_EQ(work,
              (Texts{"USE [\u00e9t\u00e9]",
                     // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one statement written over two lines
                     "CREATE TABLE [d]]bo].[\u6ce8\u6587]]'\U0001F600] ([n\u00e4me]]] nvarchar(20) DEFAULT (N'\u00fc') "
                     "NOT NULL, PRIMARY KEY ([n\u00e4me]]]))",
                     "USE [\u00e9t\u00e9]", "TRUNCATE TABLE [d]]bo].[\u6ce8\u6587]]'\U0001F600]", "BEGIN TRANSACTION",
                     "INSERT INTO [d]]bo].[\u6ce8\u6587]]'\U0001F600] ([a], [b], [c]) VALUES (N'it''s \u65e5\u672c "
                     "\U0001F600', N'[\"a''b\"]', NULL)",
                     "COMMIT TRANSACTION"}));
}

TEST_F(DriverOverTheWire, ASessionIsEndedByTheNumberAsThisProgramWritesIt) {
    peer_.script("KILL 57", tds::Reply::nothing());
    peer_.script("KILL -3", tds::Reply::message({6101, 16, "Process ID -3 is not a valid process ID."}));
    connect();
    // The id is parsed and written again as a number, so +0057 reaches the server as KILL 57 and
    // the caller's own text never becomes part of the statement.
    EXPECT_TRUE(run(driver_->cancel_query(morvex::testing::cancel_request("+0057"))));
    // A negative id is still a number, so it is sent, and the refusal comes from the server.
    const auto refused = run(driver_->cancel_query(morvex::testing::cancel_request("-3")));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.message().find("Process ID -3 is not a valid process ID."), std::string::npos);
    // The trailing blank makes this no number. It is refused before anything is sent, which is why
    // the session shows two KILL statements for three calls.
    EXPECT_EQ(run(driver_->cancel_query(morvex::testing::cancel_request("57 "))).message(), "Invalid session id");
    EXPECT_EQ(work_of(peer_.sessions().at(0)), (Texts{"KILL 57", "KILL -3"}));
    EXPECT_EQ(peer_.sessions().size(), 1u);
}

TEST_F(DriverOverTheWire, AnExplainReadsThePlanBetweenPlanModeOnAndOff) {
    const std::string plan = "<ShowPlanXML xmlns=\"http://schemas.microsoft.com/sqlserver/2004/07/showplan\"/>";
    // The plan comes back as a result set in answer to the statement itself, one text cell under a
    // column with a fixed name.
    peer_.script("SELECT * FROM t",
                 tds::Reply::rows({{tds::nvarchar_column("Microsoft SQL Server 2005 XML Showplan", 4000)}, {{plan}}}));
    connect();
    const auto explained = run(driver_->explain_query("shop", "SELECT * FROM t"));
    ASSERT_TRUE(explained) << explained.message();
    EXPECT_EQ(explained->plan.node_type, "SQL Server SHOWPLAN_XML");
    EXPECT_EQ(explained->raw_text, plan);
    // The plan node carries the name of the result column here, while the XML goes unchanged into
    // raw_text.
    EXPECT_EQ(explained->plan.filter, "Microsoft SQL Server 2005 XML Showplan");
    // In plan mode the server returns plans instead of running statements. The closing OFF is
    // needed because this is the shared client, and the next operation on it expects its
    // statements to run.
    EXPECT_EQ(work_of(peer_.sessions().at(0)),
              (Texts{"USE [shop]", "SET SHOWPLAN_XML ON", "SELECT * FROM t", "SET SHOWPLAN_XML OFF"}));
}

}  // namespace
}  // namespace morvex::db::mssql

// Query exports on a driver over replying clients: the refusals that come before any connection,
// the texts the export's own client is sent, what the reader receives batch by batch, and that the
// export never waits for the shared client.
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "db/mssql/export_stream.hpp"
#include "replying_client.hpp"
#include "runtime/cancellation_token.hpp"
#include "support/export_stream_run.hpp"

namespace morvex::db::mssql {
namespace {

using db::testing::read_all;
using db::testing::stream_then_finish;
using Texts = std::vector<std::string>;
using namespace std::chrono_literals;

using db::testing::not_a_query;
using db::testing::not_single;

MssqlResultSet numbers(std::int32_t count) {
    MssqlResultSet set{{"n"}, {}};
    for (std::int32_t n = 1; n <= count; ++n) set.rows.push_back({MssqlInt{n}});
    return set;
}

class MssqlExportStream : public ReplyingDriverTest {
protected:
    MssqlExportStream() {
        script_->replies["USE [shop]"] = MssqlResultSet{};
        script_->replies[std::string(export_transaction)] = MssqlResultSet{};
    }

    struct Run {
        Result<void> outcome;
        std::string seen;
    };
    Run export_query(const std::string &database, const std::string &sql) {
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reader = std::async(std::launch::async, read_all, std::move(receiver));
        auto exported = run(stream_then_finish(*driver_, database, sql, std::move(sender)));
        return {std::move(exported.outcome), reader.get()};
    }
};

TEST_F(MssqlExportStream, RefusesAnythingButOneQueryBeforeConnecting) {
    const struct {
        std::string sql;
        std::string message;
    } cases[] = {
        {"SELECT 1; SELECT 2", not_single},  {"SELECT 1\nGO\nSELECT 2", not_single}, {"SELECT 1\nGO 2", not_single},
        {"UPDATE t SET a = 1", not_a_query}, {"EXEC dbo.report", not_a_query},       {"SET NOCOUNT ON", not_a_query},
        {"  \n", "Query is empty"},
    };
    for (const auto &c : cases) {
        auto exported = export_query("shop", c.sql);
        ASSERT_FALSE(exported.outcome) << c.sql;
        EXPECT_EQ(exported.outcome.message(), c.message) << c.sql;
    }
    EXPECT_TRUE(script_->sent.empty());
    EXPECT_EQ(script_->opened, 1);
}

TEST_F(MssqlExportStream, RunsTheQueryInAnUncommittedTransactionOnAClientOfItsOwn) {
    for (const auto *sql :
         {"select n from t", "-- the numbers\nSELECT n FROM t", "WITH x AS (SELECT 1 AS n) SELECT n FROM x"}) {
        SCOPED_TRACE(sql);
        script_->sent.clear();
        script_->sent_on.clear();
        script_->replies[sql] = numbers(2);
        auto exported = export_query("shop", sql);
        ASSERT_TRUE(exported.outcome) << exported.outcome.message();
        // The last partial batch goes out with the finish, after the marker.
        EXPECT_EQ(exported.seen, "Columns(n) | Rows[[1],[2]] End");
        EXPECT_EQ(script_->sent, (Texts{"USE [shop]", std::string(export_transaction), sql}));
        // A client opened for the export alone: never the shared client 1, and never committed.
        EXPECT_EQ(script_->sent_on, std::vector<int>(3, script_->opened));
        EXPECT_NE(script_->opened, 1);
    }

    script_->sent.clear();
    auto blank = export_query("  ", "select n from t");
    ASSERT_TRUE(blank.outcome) << blank.outcome.message();
    EXPECT_EQ(script_->sent, (Texts{std::string(export_transaction), "select n from t"}));
}

TEST_F(MssqlExportStream, WhatTheReaderReceives) {
    script_->replies["SELECT many"] = numbers(2500);
    script_->replies["SELECT none"] = MssqlResultSet{{"a", "b"}, {}};
    script_->replies["SELECT two"] = ResultSets{numbers(2), numbers(1)};
    script_->replies["SELECT broken"] = numbers(1500);
    script_->fails_after["SELECT broken"] = ClientError{ClientErrorKind::Server, "Divide by zero error encountered."};
    script_->replies["WITH c AS (SELECT 1 AS a) DELETE FROM t"] = MssqlResultSet{};
    const struct {
        std::string sql;
        std::string seen;
        std::string message;  // empty: the export succeeds
    } cases[] = {
        {"SELECT many", "Columns(n) Rows(1000) Rows(1000) | Rows(500) End", ""},
        {"SELECT none", "Columns(a,b) | End", ""},
        {"SELECT two", "Columns(n)",
         "The query returned more than one result set; only a query with a single result can be exported in full."},
        {"SELECT broken", "Columns(n) Rows(1000)", "Divide by zero error encountered."},
        // A change that WITH lets through gives no result set; closing the client undoes it.
        {"WITH c AS (SELECT 1 AS a) DELETE FROM t", "| Columns() End", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        auto exported = export_query("", c.sql);
        EXPECT_EQ(exported.outcome ? std::string() : exported.outcome.message(), c.message);
        EXPECT_EQ(exported.seen, c.seen);
    }
}

TEST_F(MssqlExportStream, RefusesBeforeConnectingATextThatEndsTheExportsTransactionItself) {
    // T-SQL needs no separator between statements, so each of these is one statement that begins with
    // SELECT or WITH; its COMMIT or ROLLBACK ends the export's transaction, and the change next to it
    // would outlast the export.
    for (const char *sql : {"SELECT * FROM orders\nDELETE FROM orders\nCOMMIT",
                            "SELECT 1 AS a COMMIT TRANSACTION UPDATE orders SET paid = 1",
                            "WITH x AS (SELECT 1 AS a) SELECT a FROM x ROLLBACK UPDATE orders SET paid = 1"}) {
        script_->replies[sql] = numbers(1);
        auto exported = export_query("shop", sql);
        EXPECT_FALSE(exported.outcome) << sql;
    }
    EXPECT_TRUE(script_->sent.empty()) << script_->sent.size();
    EXPECT_EQ(script_->opened, 1);
}

TEST_F(MssqlExportStream, RefusesBeforeConnectingAProcedureCalledByANameThatBeginsLikeAQueryKeyword) {
    // The first statement of a batch may call a procedure by its bare name; running it again is what
    // the query-only rule is there to prevent.
    for (const char *sql : {"withdraw_funds 100", "SelectivePurge @days = 30"}) {
        script_->replies[sql] = MssqlResultSet{};
        auto exported = export_query("shop", sql);
        EXPECT_EQ(exported.outcome ? std::string("(exported)") : exported.outcome.message(), not_a_query) << sql;
    }
    EXPECT_TRUE(script_->sent.empty()) << script_->sent.size();
}

TEST_F(MssqlExportStream, AQueryFollowedByAGoLineIsSentWithoutIt) {
    // The console runs this text as the one batch before its GO line; the server reads a GO left in
    // the batch as a name, or refuses it (here after ORDER BY).
    const std::string sql = "SELECT n FROM t ORDER BY n\nGO\n";
    script_->replies["SELECT n FROM t ORDER BY n"] = numbers(1);
    auto exported = export_query("", sql);
    EXPECT_TRUE(exported.outcome) << exported.outcome.message();
    EXPECT_EQ(script_->sent, (Texts{std::string(export_transaction), "SELECT n FROM t ORDER BY n"}));
}

TEST_F(MssqlExportStream, ASecondResultSetStopsTheExportAlsoWhenEitherHasNoRows) {
    const std::string more_than_one =
        "The query returned more than one result set; only a query with a single result can be exported in full.";
    const MssqlResultSet no_rows{{"a"}, {}};
    script_->replies["SELECT a FROM empty SELECT n FROM t"] = ResultSets{no_rows, numbers(2)};
    script_->replies["SELECT n FROM t SELECT a FROM empty"] = ResultSets{numbers(2), no_rows};
    for (const char *sql : {"SELECT a FROM empty SELECT n FROM t", "SELECT n FROM t SELECT a FROM empty"}) {
        auto exported = export_query("", sql);
        EXPECT_EQ(exported.outcome ? std::string("(exported: " + exported.seen + ")") : exported.outcome.message(),
                  more_than_one)
            << sql;
    }
}

TEST_F(MssqlExportStream, AFailedSwitchOrTransactionEndsTheExportBeforeTheQuery) {
    script_->replies["USE [gone]"] = ClientError{ClientErrorKind::Server, "Database 'gone' does not exist."};
    auto switched = export_query("gone", "SELECT 1");
    ASSERT_FALSE(switched.outcome);
    EXPECT_EQ(switched.outcome.message(), "Database 'gone' does not exist.");
    EXPECT_EQ(script_->sent, Texts{"USE [gone]"});

    script_->open_failure = "TCP connect failed: Connection refused (os error 111)";
    auto unreachable = export_query("", "SELECT 1");
    ASSERT_FALSE(unreachable.outcome);
    EXPECT_EQ(unreachable.outcome.message(), "TCP connect failed: Connection refused (os error 111)");
}

TEST_F(MssqlExportStream, RunsWhileTheSharedClientIsBusy) {
    script_->hanging.insert("WAITFOR DELAY '01:00:00'");
    script_->replies["SELECT n FROM t"] = numbers(1);
    runtime::CancellationToken token;
    auto console = std::async(std::launch::async, [&] {
        return run(driver_->execute_query_cancellable("", "WAITFOR DELAY '01:00:00'", token));
    });
    // The log is written on the runtime's threads while the console run goes on.
    const auto nothing_sent = [&] {
        std::lock_guard lock(script_->log_mutex);
        return script_->sent.empty();
    };
    while (nothing_sent()) std::this_thread::sleep_for(5ms);
    auto exported = export_query("", "SELECT n FROM t");
    EXPECT_TRUE(exported.outcome) << exported.outcome.message();
    EXPECT_EQ(exported.seen, "Columns(n) | Rows[[1]] End");
    token.cancel();
    EXPECT_FALSE(console.get());
}

}  // namespace
}  // namespace morvex::db::mssql

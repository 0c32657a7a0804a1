// Scripts, cancels and exports on real SQLite files through the driver: the runner's clean-up, the
// row cap, the progress handler and the read-only export connection.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "db/sqlite/execute.hpp"
#include "db/stream.hpp"
#include "runtime/spawn_blocking.hpp"
#include "sqlite/engine_connection.hpp"
#include "sqlite/sqlite_test_support.hpp"

namespace morvex::db::sqlite {
namespace {

using testing::ScratchDirectory;

const std::string session_notice =
    "This script changed session state (SET, temporary tables, ...). That only applied to this run: the "
    "connection was closed afterwards so it doesn't affect later queries.";

// Counts to n without returning a row until the end: a statement that runs for a long time.
std::string long_count(long n) {
    return "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < " + std::to_string(n) +
           ") SELECT count(*) FROM c";
}

class SqliteScripts : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = scratch_.file("data.db");
        testing::run_directly(path_, "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
        auto driver = testing::connect(runtime_, path_);
        ASSERT_TRUE(driver.ok()) << driver.message();
        driver_ = *driver;
    }
    void TearDown() override {
        if (driver_) {
            EXPECT_TRUE(runtime::block_on(runtime_, driver_->close()).ok());
        }
    }

    Result<records::QueryResult> query(const std::string &sql) {
        return runtime::block_on(runtime_, driver_->execute_query("", sql));
    }
    Json scalar(const std::string &sql) {
        auto result = query(sql);
        EXPECT_TRUE(result.ok()) << result.message();
        return result.ok() && !result->rows.empty() ? records::json_of(result->rows[0][0]) : Json();
    }

    ScratchDirectory scratch_;
    std::string path_;
    runtime::Runtime runtime_;
    SharedDriver driver_;
};

TEST_F(SqliteScripts, OnlyTheLastStatementAnswers) {
    struct Case {
        const char *label;
        const char *sql;
        std::vector<std::string> columns;
        std::vector<std::vector<Json>> rows;
        std::uint64_t affected;
        bool is_select;
    };
    const Case cases[] = {
        {"two selects", "SELECT 1; SELECT 2 AS two", {"two"}, {{2}}, 0, true},
        {"insert then update",
         "INSERT INTO t (v) VALUES ('a'), ('b'), ('c'); UPDATE t SET v = 'x' WHERE id <= 2",
         {},
         {},
         5,
         false},
        {"DDL after an insert adds nothing", "INSERT INTO t (v) VALUES ('d'); CREATE TABLE u (a)", {}, {}, 1, false},
        {"insert then select", "INSERT INTO t (v) VALUES ('e'); SELECT count(*) AS n FROM t", {"n"}, {{5}}, 0, true},
        {"returning rows", "DELETE FROM u; INSERT INTO t (v) VALUES ('f') RETURNING v", {"v"}, {{"f"}}, 1, true},
        {"select without rows keeps its columns", "SELECT id, v FROM t WHERE id < 0", {"id", "v"}, {}, 0, true},
        {"update without rows", "UPDATE t SET v = 'z' WHERE id < 0", {}, {}, 0, false},
        {"only comments", "-- nothing\n/* at all */", {}, {}, 0, false},
    };
    for (const auto &c : cases) {
        auto result = query(c.sql);
        ASSERT_TRUE(result.ok()) << c.label << ": " << result.message();
        EXPECT_EQ(result->columns, c.columns) << c.label;
        EXPECT_EQ(result->rows, c.rows) << c.label;
        EXPECT_EQ(result->rows_affected, c.affected) << c.label;
        EXPECT_EQ(result->is_select, c.is_select) << c.label;
        EXPECT_TRUE(result->notices.empty()) << c.label;
    }
}

TEST_F(SqliteScripts, RowsBeyondTheCapAreCountedNotKept) {
    auto result = query("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
                        "SELECT i FROM n");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_EQ(result->rows.size(), 50000u);
    EXPECT_EQ(result->total_rows, 60000u);
    EXPECT_EQ(result->notices,
              std::vector<std::string>{"Showing the first 50,000 of 60,000 rows. Add a LIMIT or filter to see the "
                                       "others, or use Export to write all of them to a file (it runs the query "
                                       "again)."});

    auto exact = query("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
                       "SELECT i FROM n");
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact->rows.size(), 50000u);
    EXPECT_FALSE(exact->total_rows.has_value());
    EXPECT_TRUE(exact->notices.empty());
}

TEST_F(SqliteScripts, TransactionsTheScriptLeavesAreRolledBack) {
    auto open = query("BEGIN; INSERT INTO t (v) VALUES ('lost')");
    ASSERT_FALSE(open.ok());
    EXPECT_EQ(open.message(),
              "The script left a transaction open; it was rolled back. Include COMMIT (or ROLLBACK) in the same run.");
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 0);

    auto failed = query("BEGIN; INSERT INTO t (v) VALUES ('lost'); INSERT INTO nowhere VALUES (1); COMMIT");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.message(), "no such table: nowhere");
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 0);

    auto partial = query("INSERT INTO t (v) VALUES ('kept'); INSERT INTO nowhere VALUES (1)");
    ASSERT_FALSE(partial.ok());
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 1);

    // COMMIT appears, so ROLLBACK is sent after the failure; "no transaction is active" is harmless.
    auto committed_then_failed = query("BEGIN; INSERT INTO t (v) VALUES ('in'); COMMIT; SELECT * FROM nowhere");
    ASSERT_FALSE(committed_then_failed.ok());
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 2);

    ASSERT_TRUE(query("BEGIN; INSERT INTO t (v) VALUES ('ok'); COMMIT").ok());
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 3);
}

// The engine reads a text only up to its first NUL: a NUL anywhere is refused before anything runs,
// never a hang (a tail that starts with NUL) nor a statement cut short (a filter losing its LIMIT).
TEST_F(SqliteScripts, TextHoldingANulCharacterIsRefused) {
    ASSERT_TRUE(query("INSERT INTO t (v) VALUES ('a'), ('b'), ('c')").ok());
    using namespace std::string_literals;
    const std::string nul_sql = "SELECT 1\0 garbage"s;
    const std::string nul_filter = "1=1\0"s;

    auto executed = query(nul_sql);
    ASSERT_FALSE(executed.ok());
    EXPECT_EQ(executed.message(), nul_in_sql_message);

    auto deleted = query("DELETE FROM t \0WHERE id = 1"s);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 3);

    auto validated = runtime::block_on(runtime_, driver_->validate_query("", "\0 SELECT 1"s));
    ASSERT_TRUE(validated.ok());
    ASSERT_TRUE(validated->has_value());
    EXPECT_EQ((*validated)->message, nul_in_sql_message);

    auto explained = runtime::block_on(runtime_, driver_->explain_query("", nul_sql));
    ASSERT_FALSE(explained.ok());
    EXPECT_EQ(explained.message(), nul_in_sql_message);

    auto page = runtime::block_on(runtime_, driver_->fetch_rows("", "main", "t", 0, 2, {}, nul_filter));
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.message(), nul_in_sql_message);

    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 3) << "the pool still serves";
}

TEST_F(SqliteScripts, ConnectionStateChangesDoNotOutliveTheScript) {
    auto changed = query("PRAGMA foreign_keys = ON; CREATE TEMP TABLE scratch (a); SELECT 1");
    ASSERT_TRUE(changed.ok()) << changed.message();
    EXPECT_EQ(changed->notices.back(), session_notice);
    EXPECT_EQ(scalar("PRAGMA foreign_keys"), 0);
    auto scratch = query("SELECT * FROM scratch");
    ASSERT_FALSE(scratch.ok());
    EXPECT_EQ(scratch.message(), "no such table: scratch");
}

// Whether a script changed its connection is read from the connection after the run, whatever the
// statements look like: a change closes the connection with the notice, so the probe that follows
// meets a fresh one; reading, or setting what was already set, changes nothing.
TEST_F(SqliteScripts, SessionChangesAreReadFromTheConnection) {
    struct Case {
        const char *label;
        const char *sql;
        bool changes_session;
        const char *probe;  // run afterwards; its first cell is expected
        Json expected;
    };
    const char *temp_objects = "SELECT count(*) FROM temp.sqlite_schema";
    const Case cases[] = {
        {"a pragma that reads with an argument", "PRAGMA table_info(t)", false, "PRAGMA foreign_keys", 0},
        {"pragmas that only read", "PRAGMA index_list(t); PRAGMA compile_options; PRAGMA foreign_keys", false,
         "PRAGMA foreign_keys", 0},
        {"a value kept in the file", "PRAGMA user_version = 7", false, "PRAGMA user_version", 7},
        {"a setting set to what it was", "PRAGMA foreign_keys = OFF", false, "PRAGMA foreign_keys", 0},
        {"foreign keys", "PRAGMA foreign_keys = ON", true, "PRAGMA foreign_keys", 0},
        {"busy timeout", "PRAGMA busy_timeout = 20000", true, "PRAGMA busy_timeout", 5000},
        {"query only", "PRAGMA query_only = 1", true, "PRAGMA query_only", 0},
        {"recursive triggers, function form", "PRAGMA recursive_triggers(1)", true, "PRAGMA recursive_triggers", 0},
        {"case-sensitive LIKE, which cannot be read back", "PRAGMA case_sensitive_like = ON", true,
         "SELECT 'a' LIKE 'A'", 1},
        {"a schema's setting", "PRAGMA main.synchronous = OFF", true, "PRAGMA synchronous", 2},
        {"locking mode", "PRAGMA locking_mode = EXCLUSIVE", true, "PRAGMA locking_mode", "normal"},
        {"main's locking mode", "PRAGMA main.locking_mode = EXCLUSIVE", true, "PRAGMA main.locking_mode", "normal"},
        {"a setting of the temp schema", "PRAGMA temp.cache_size = 7", true, "PRAGMA temp.cache_size", -2000},
        {"a page limit", "PRAGMA max_page_count = 100", true, "PRAGMA max_page_count", 4294967294},
        {"main's page limit", "PRAGMA main.max_page_count = 100", true, "PRAGMA max_page_count", 4294967294},
        {"an attached database", "ATTACH ':memory:' AS aux", true,
         "SELECT count(*) FROM pragma_database_list WHERE name = 'aux'", 0},
        {"attached and detached again", "ATTACH ':memory:' AS aux; DETACH aux", false, "SELECT 1", 1},
        {"a temporary table", "CREATE TEMP TABLE scratch (a)", true, temp_objects, 0},
        {"a temporary view", "CREATE TEMPORARY VIEW v AS SELECT 1", true, temp_objects, 0},
        {"a table in the temp schema", "CREATE TABLE temp.scratch (a)", true, temp_objects, 0},
        {"a quoted temp schema", "CREATE TABLE \"temp\".\"scratch\" (a)", true, temp_objects, 0},
        {"a trigger in the temp schema",
         "CREATE TRIGGER temp.hidden AFTER INSERT ON main.t BEGIN DELETE FROM t WHERE id = new.id; END", true,
         temp_objects, 0},
        {"a temporary table made and dropped", "CREATE TEMP TABLE scratch (a); DROP TABLE scratch", false, temp_objects,
         0},
        {"a temporary table rolled back", "BEGIN; CREATE TEMP TABLE scratch (a); ROLLBACK", false, temp_objects, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto result = query(c.sql);
        ASSERT_TRUE(result.ok()) << result.message();
        if (c.changes_session) {
            EXPECT_EQ(result->notices, std::vector<std::string>{session_notice});
        } else {
            EXPECT_TRUE(result->notices.empty());
        }
        EXPECT_EQ(scalar(c.probe), c.expected);
    }
}

// Heap limits and directories belong to the whole program: set from a script they would reach every
// connection and outlive a disconnect, so the script is refused before anything in it runs.
TEST_F(SqliteScripts, ScriptsCannotSetProcessWideSettings) {
    struct Case {
        const char *sql;
        std::string message;
    };
    const std::string refusal = " changes a setting of the whole program, shared by every SQLite connection and "
                                "kept after disconnecting, so a script cannot set it.";
    const std::string hard = "PRAGMA hard_heap_limit" + refusal;
    const Case cases[] = {
        {"INSERT INTO t (v) VALUES ('x'); PRAGMA hard_heap_limit = 100000", hard},
        {"PRAGMA main.Hard_Heap_Limit(100000)", hard},
        {"PRAGMA \"soft_heap_limit\" = 5", "PRAGMA soft_heap_limit" + refusal},
        {"PRAGMA temp_store_directory = '/tmp'", "PRAGMA temp_store_directory" + refusal},
        // A spelling the text check does not read is stopped when the engine compiles it.
        {"PRAGMA [hard_heap_limit] = 100000", "not authorized"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        auto result = query(c.sql);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.message(), c.message);
    }
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 0) << "nothing before the refused statement ran";
    EXPECT_EQ(scalar("PRAGMA hard_heap_limit"), 0) << "reading is allowed, and nothing was set";
    EXPECT_EQ(scalar("PRAGMA soft_heap_limit"), 0);
}

// A lock held by another process keeps the file out of reach, not the connection's own settings:
// a script that changes nothing is not taken for one that changed its session.
TEST_F(SqliteScripts, ALockHeldElsewhereIsNoSessionChange) {
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 0);
    testing::EngineConnection locker(path_);
    locker.exec("BEGIN EXCLUSIVE");
    auto result = query("SELECT 1");
    ASSERT_TRUE(result.ok()) << result.message();
    EXPECT_TRUE(result->notices.empty());
    locker.exec("ROLLBACK");
}

// A trigger made in the temp schema would otherwise stay on a pooled connection and undo what a
// later import writes there, while the catalog shows no trigger at all.
TEST_F(SqliteScripts, ATemporaryTriggerDoesNotReachLaterOperations) {
    auto made = query("CREATE TRIGGER temp.hidden AFTER INSERT ON main.t BEGIN DELETE FROM t WHERE id = new.id; END");
    ASSERT_TRUE(made.ok()) << made.message();
    const std::vector<Row> rows{{Json("a")}, {Json("b")}};
    auto imported = runtime::block_on(runtime_, driver_->import_data("", "", "t", {"v"}, rows));
    ASSERT_TRUE(imported.ok()) << imported.message();
    EXPECT_EQ(*imported, 2u);
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 2);
    auto triggers = runtime::block_on(runtime_, driver_->list_triggers("", "", "t"));
    ASSERT_TRUE(triggers.ok());
    EXPECT_TRUE(triggers->empty());
}

// An insert that waits for another connection's write lock gives up its wait once the run is
// cancelled, whatever busy timeout the script set: the cancel answers within its rounds, the pool
// goes on serving, and the insert never lands.
TEST_F(SqliteScripts, ACancelAnswersWithinItsBoundWhileTheStatementWaitsForALock) {
    testing::EngineConnection locker(path_);
    locker.exec("BEGIN IMMEDIATE");
    runtime::CancellationToken token;
    auto running = std::async(std::launch::async, [&] {
        return runtime::block_on(runtime_,
                                 driver_->execute_query_cancellable(
                                     "", "PRAGMA busy_timeout = 20000; INSERT INTO t (v) VALUES ('late')", token));
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto cancelled_at = std::chrono::steady_clock::now();
    token.cancel();
    const auto answer = running.get();
    const auto answered_after = std::chrono::steady_clock::now() - cancelled_at;
    EXPECT_EQ(answer.message(), "Query cancelled");
    EXPECT_LT(answered_after, std::chrono::seconds(6)) << "the rounds bound the answer, not the 20 s busy wait";
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 0) << "the pool serves other work meanwhile";

    // Once the lock goes, the cancelled insert must not land after all.
    locker.exec("COMMIT");
    // Closing waits for every connection, the abandoned one included.
    EXPECT_TRUE(runtime::block_on(runtime_, driver_->close()).ok());
    driver_.reset();
    EXPECT_EQ(locker.count("t"), 0) << "a cancelled write committed after its answer";
}

enum class Release { WhileTheRunsAreCancelled, AfterTheAnswers };

struct WaitingWrites {
    const char *label;
    int runs;
    const char *lock;  // how the outside connection holds the file
    const char *script;
    std::chrono::milliseconds settle;  // until every run waits for the lock
    Release release;
};

class CancelledWritesUnderALock : public SqliteScripts, public ::testing::WithParamInterface<WaitingWrites> {};

// Runs that wait at once for one outside lock are all cancelled; whenever the holder commits, none
// of their inserts lands. A write lock held outside keeps them waiting inside the statement; an
// exclusive one already while it compiles, since their schema cannot be read.
TEST_P(CancelledWritesUnderALock, NoneLandsWhenTheHolderCommits) {
    const auto &c = GetParam();
    testing::EngineConnection holder(path_);
    holder.exec(c.lock);
    std::vector<runtime::CancellationToken> tokens(static_cast<std::size_t>(c.runs));
    std::vector<std::future<Result<records::QueryResult>>> runs;
    for (const auto &token : tokens) {
        runs.push_back(std::async(std::launch::async, [this, token, script = c.script] {
            return runtime::block_on(runtime_, driver_->execute_query_cancellable("", script, token));
        }));
    }
    std::this_thread::sleep_for(c.settle);
    for (auto &token : tokens) token.cancel();
    if (c.release == Release::WhileTheRunsAreCancelled) {
        // Well within the cancel rounds, well after a busy handler's longest sleep.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        holder.exec("COMMIT");
    }
    for (auto &run : runs) EXPECT_EQ(run.get().message(), "Query cancelled");
    if (c.release == Release::AfterTheAnswers) holder.exec("COMMIT");

    // Closing waits for every connection, any abandoned one included.
    EXPECT_TRUE(runtime::block_on(runtime_, driver_->close()).ok());
    driver_.reset();
    EXPECT_EQ(holder.count("t"), 0) << "a cancelled write committed";
}

const char *late_insert = "INSERT INTO t (v) VALUES ('late')";
const char *late_insert_waiting_long = "PRAGMA busy_timeout = 20000; INSERT INTO t (v) VALUES ('late')";

INSTANTIATE_TEST_SUITE_P(
    Runs, CancelledWritesUnderALock,
    ::testing::Values(WaitingWrites{"two_released_while_cancelled", 2, "BEGIN IMMEDIATE", late_insert,
                                    std::chrono::milliseconds(300), Release::WhileTheRunsAreCancelled},
                      WaitingWrites{"four_with_their_own_time_out_released_while_cancelled", 4, "BEGIN IMMEDIATE",
                                    late_insert_waiting_long, std::chrono::milliseconds(300),
                                    Release::WhileTheRunsAreCancelled},
                      WaitingWrites{"four_released_after_the_answers", 4, "BEGIN IMMEDIATE", late_insert,
                                    std::chrono::milliseconds(300), Release::AfterTheAnswers},
                      WaitingWrites{"two_waiting_to_compile_released_after_the_answers", 2, "BEGIN EXCLUSIVE",
                                    late_insert_waiting_long, std::chrono::milliseconds(1500),
                                    Release::AfterTheAnswers}),
    [](const auto &info) { return std::string(info.param.label); });

// The busy timeout an engine connection of its own reads back after `assignment`.
int busy_timeout_the_engine_takes(const std::string &assignment) {
    sqlite3 *db = nullptr;
    sqlite3_stmt *read = nullptr;
    int reading = -1;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK &&
        sqlite3_exec(db, assignment.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA busy_timeout", -1, &read, nullptr) == SQLITE_OK &&
        sqlite3_step(read) == SQLITE_ROW) {
        reading = sqlite3_column_int(read, 0);
    }
    sqlite3_finalize(read);
    sqlite3_close(db);
    return reading;
}

// What a script sets with PRAGMA busy_timeout is what the engine itself takes from the same text, what
// the script reads back, and a change of the session only when it differs from the standard one.
TEST_F(SqliteScripts, TheBusyTimeoutAScriptSetsIsReadBackAsTheEngineWouldSetIt) {
    const char *spellings[] = {"20000",      "5000",       "'7000'",      "-5",      "0",
                               "0x10",       "0X7fffffff", "0x80000000",  "'12abc'", "00042",
                               "2147483647", "2147483648", "99999999999", "abc",     "1.5"};
    for (const char *spelling : spellings) {
        SCOPED_TRACE(spelling);
        const std::string assignment = std::string("PRAGMA busy_timeout = ") + spelling;
        EXPECT_EQ(scalar("PRAGMA busy_timeout"), busy_timeout_ms) << "no earlier script's";

        const int engine_reading = busy_timeout_the_engine_takes(assignment);

        auto result = query(assignment + "; PRAGMA busy_timeout");
        ASSERT_TRUE(result.ok()) << result.message();
        EXPECT_EQ(result->rows, (std::vector<std::vector<Json>>{{engine_reading}}));
        if (engine_reading == busy_timeout_ms) {
            EXPECT_TRUE(result->notices.empty());
        } else {
            EXPECT_EQ(result->notices, std::vector<std::string>{session_notice});
        }
    }
}

TEST_F(SqliteScripts, CancelStopsALongStatementAndThePoolStaysUsable) {
    runtime::CancellationToken token;
    auto running = std::async(std::launch::async, [&] {
        return runtime::block_on(runtime_, driver_->execute_query_cancellable("", long_count(2'000'000'000), token));
    });
    // Whether the cancel meets the statement before or during its run, the answer is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    token.cancel();
    auto cancelled = running.get();
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(cancelled.message(), "Query cancelled");
    EXPECT_EQ(scalar("SELECT 40 + 2"), 42);

    runtime::CancellationToken early;
    early.cancel();
    auto never_ran = runtime::block_on(
        runtime_, driver_->execute_query_cancellable("", "INSERT INTO t (v) VALUES ('no')", early));
    ASSERT_FALSE(never_ran.ok());
    EXPECT_EQ(never_ran.message(), "Query cancelled");
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 0);
}

// The export's writer side on the blocking pool, collecting what the stream carried.
struct Collected {
    std::vector<std::string> columns;
    std::size_t rows = 0;
    Result<void> outcome = runtime::ok();
};

class SqliteExport : public SqliteScripts {
protected:
    // Streams `sql`; the writer stops after `stop_after` batches when given.
    std::pair<Result<void>, Collected> export_query(const std::string &sql,
                                                    std::optional<std::size_t> stop_after = {}) {
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto writer = std::async(std::launch::async, [receiver = std::move(receiver), stop_after]() mutable {
            Collected collected;
            std::size_t batches = 0;
            collected.outcome = consume_export_stream(
                std::move(receiver),
                [&](const ExportColumns &columns) {
                    collected.columns = columns.names;
                    return runtime::ok();
                },
                [&](const records::ResultRows &rows) -> Result<void> {
                    if (stop_after && batches == *stop_after) return make_error("disk full");
                    ++batches;
                    collected.rows += rows.size();
                    return runtime::ok();
                });
            return collected;
        });
        auto produced = runtime::block_on(runtime_, [&, &sender = sender]() -> boost::asio::awaitable<Result<void>> {
            ExportSink sink(std::move(sender));
            auto streamed = co_await driver_->stream_query("", sql, sink);
            if (!streamed) co_return streamed;
            auto finished = co_await ExportSink::finish(std::move(sink));
            if (!finished) co_return std::move(finished).error();
            co_return runtime::ok();
        }());
        return {std::move(produced), writer.get()};
    }
};

TEST_F(SqliteExport, StreamsEveryRowOfOneQuery) {
    auto [produced, collected] = export_query(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2500) SELECT i AS a FROM n");
    ASSERT_TRUE(produced.ok()) << produced.message();
    ASSERT_TRUE(collected.outcome.ok()) << collected.outcome.message();
    EXPECT_EQ(collected.columns, std::vector<std::string>{"a"});
    EXPECT_EQ(collected.rows, 2500u);

    // A result without rows still names its columns.
    auto [empty, nothing] = export_query("SELECT * FROM t");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(nothing.columns, (std::vector<std::string>{"id", "v"}));
    EXPECT_EQ(nothing.rows, 0u);

    // A trailing comment is no second statement, as in the console.
    auto [commented, rows] = export_query("SELECT 1 AS a; -- the one row");
    ASSERT_TRUE(commented.ok()) << commented.message();
    EXPECT_EQ(rows.rows, 1u);
}

TEST_F(SqliteExport, RefusesWhatCouldChangeData) {
    auto [update, _] = export_query("UPDATE t SET v = 'x'");
    ASSERT_FALSE(update.ok());
    EXPECT_EQ(update.message(),
              "Only a query (SELECT, WITH, ...) can be exported in full: the export runs the statement again, and "
              "running anything else again could repeat its changes.");

    ASSERT_TRUE(query("INSERT INTO t (v) VALUES ('a')").ok());
    auto [sneaky, sneaky_rows] = export_query("WITH x AS (SELECT 1) DELETE FROM t");
    ASSERT_FALSE(sneaky.ok());
    EXPECT_EQ(sneaky.message(), "attempt to write a readonly database");
    EXPECT_EQ(scalar("SELECT count(*) FROM t"), 1);

    auto [two, two_rows] = export_query("SELECT 1; SELECT 2");
    ASSERT_FALSE(two.ok());
    EXPECT_EQ(two.message(),
              "Only a single statement can be exported in full: the export runs the query again, and running the "
              "other statements again could repeat their changes. Run the query on its own, then export.");
}

TEST_F(SqliteExport, AStoppedWriterStopsTheQueryAndTheConnectionIsWritableAgain) {
    auto [produced, collected] = export_query(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500000) SELECT i FROM n", 1);
    ASSERT_FALSE(produced.ok());
    EXPECT_EQ(produced.message(), "The export was stopped.");
    EXPECT_EQ(collected.outcome.message(), "disk full");
    // The pool holds one connection now, the one that streamed: it must take writes again.
    ASSERT_TRUE(query("INSERT INTO t (v) VALUES ('after')").ok());
}

}  // namespace
}  // namespace morvex::db::sqlite

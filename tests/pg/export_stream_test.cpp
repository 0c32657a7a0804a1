// Query exports against the real test server, through both drivers: what the reader receives, the
// refusals that come before a connection is taken, the read-only transaction and its rollback as
// sent, texts the statement splitter takes for one statement that must still never run as two, a
// reader that goes away, a rollback that fails after a complete stream, a slow reader holding
// back a large result without the memory of the process growing with it, a server that stays
// silent too long, and the unfiltered table export of a view whose routine changes the session.
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "db/pg_common/export_stream.hpp"
#include "db/pg_common/session_check.hpp"
#include "db/pg_common/statement_trace.hpp"
#include "db/stream.hpp"
#include "pg/psql_oracle.hpp"
#include "pg/two_kinds_fixture.hpp"
#include "records/json_write.hpp"
#include "support/export_stream_run.hpp"
#include "support/heap_growth.hpp"

namespace morvex::db::pg_common {
namespace {

namespace asio = boost::asio;
using db::testing::Exported;
using db::testing::read_all;
using db::testing::stream_then_finish;
using morvex::testing::HeapGrowth;

using db::testing::not_a_query;
using db::testing::not_single;

// A statement as the server received it: its protocol and text.
std::vector<std::string> sent(const StatementTrace &trace) {
    std::vector<std::string> lines;
    for (const auto &statement : trace.statements()) {
        const char *protocol = statement.protocol == TracedProtocol::Simple     ? "simple"
                               : statement.protocol == TracedProtocol::Extended ? "extended"
                                                                                : "prepared";
        lines.push_back(fmt::format("{}: {}", protocol, statement.sql));
    }
    return lines;
}

// The statements of the export among those the trace saw: the test's own queries left out.
std::vector<std::string> sent_for(const StatementTrace &trace, const std::string &sql) {
    std::vector<std::string> lines;
    for (auto &line : sent(trace))
        if (line == "simple: BEGIN READ ONLY" || line == "simple: ROLLBACK" || line == "extended: " + sql)
            lines.push_back(std::move(line));
    return lines;
}

// Takes every chunk until the stream closes, waiting `pause` after each batch; the rows it held.
std::uint64_t drain(ExportChannel::Receiver receiver, std::chrono::milliseconds pause) {
    std::uint64_t rows = 0;
    while (auto chunk = receiver.receive()) {
        if (const auto *batch = std::get_if<ExportRows>(&*chunk)) {
            rows += batch->size();
            std::this_thread::sleep_for(pause);
        }
    }
    return rows;
}

class ExportStreamTest : public testing::TwoKindsTest {
protected:
    void SetUp() override {
        TwoKindsTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare_script("CREATE TABLE items (id int PRIMARY KEY, name text);"
                       "INSERT INTO items VALUES (1, 'a'), (2, 'b');"
                       "CREATE TABLE victims (id int);"
                       "INSERT INTO victims SELECT generate_series(1, 3);");
    }

    struct Run {
        Result<void> outcome;
        std::uint64_t pushed = 0;
        std::string seen;  // what the reader received, as read_all writes it
    };

    Run export_query(DatabaseDriver &driver, const std::string &sql) {
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reader = std::async(std::launch::async, read_all, std::move(receiver));
        auto exported = run(stream_then_finish(driver, database_, sql, std::move(sender)));
        return {std::move(exported.outcome), exported.pushed, reader.get()};
    }

    // The backend of the connection that the driver's pool of the test's database lends next.
    std::string next_backend_of(DatabaseDriver &driver) {
        auto result = run(driver.execute_query(database_, "SELECT pg_backend_pid()::text AS pid"));
        if (!result || result->rows.empty()) return "none";
        return std::string(result->rows[0][0].text());
    }

    // An export running on another thread. The reader goes first when it is dropped, so a test that
    // stops early never leaves the stream parked on a full channel.
    struct Started {
        std::future<Exported> producer;
        ExportChannel::Receiver receiver;
    };
    Started start_export(DatabaseDriver &driver, const std::string &sql) {
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto producer = std::async(std::launch::async, [this, &driver, sql, sender = std::move(sender)]() mutable {
            return run(stream_then_finish(driver, database_, sql, std::move(sender)));
        });
        return {std::move(producer), std::move(receiver)};
    }

    // The backend running `fragment` in the test's database once it is in `state` (and waits for
    // `wait_event`, when one is named); "" when it never is.
    std::string await_backend(const std::string &fragment, const std::string &state,
                              const std::string &wait_event = "") {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            auto rows = run(own_->query("SELECT pid::text FROM pg_stat_activity WHERE datname = $1 AND "
                                        "strpos(query, $2) > 0 AND state = $3 AND ($4 = '' OR wait_event = $4) "
                                        "AND pid <> pg_backend_pid()",
                                        {database_, fragment, state, wait_event}));
            if (rows && !rows->empty()) return rows->get<std::string>(0, "pid").value();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "no backend ran " << fragment << " in state " << state << " " << wait_event;
        return "";
    }

    std::vector<std::pair<const char *, DatabaseDriver *>> drivers() {
        return {{"PostgreSQL", driver_.get()}, {"CockroachDB", cockroach_.get()}};
    }
};

TEST_F(ExportStreamTest, TheStreamSendsTheHeaderAndFullBatchesOnly) {
    const struct {
        const char *sql;
        std::uint64_t pushed;
        const char *seen;  // before "|" the stream's own chunks, after it the caller's finish
    } cases[] = {
        {"SELECT n FROM generate_series(1, 0) AS n", 0, "Columns(n) | End"},
        {"SELECT n FROM generate_series(1, 1000) AS n", 1000, "Columns(n) Rows(1000) | End"},
        {"SELECT n FROM generate_series(1, 1001) AS n", 1001, "Columns(n) Rows(1000) | Rows[[1001]] End"},
        {"SELECT n FROM generate_series(1, 2500) AS n", 2500, "Columns(n) Rows(1000) Rows(1000) | Rows(500) End"},
        {"-- the items\nSELECT id, name FROM items ORDER BY id", 2, R"(Columns(id,name) | Rows[[1,"a"],[2,"b"]] End)"},
        {"/* the items */ TABLE items ORDER BY id DESC", 2, R"(Columns(id,name) | Rows[[2,"b"],[1,"a"]] End)"},
        {"VALUES (1, 'x'), (2, NULL)", 2, R"(Columns(column1,column2) | Rows[[1,"x"],[2,null]] End)"},
        {"WITH t AS (SELECT true AS yes, 1.5 AS half, '\\x01ff'::bytea AS raw) SELECT * FROM t", 1,
         R"(Columns(yes,half,raw) | Rows[[true,1.5,"\\x01ff"]] End)"},
        {"SHOW TimeZone", 1, R"(Columns(TimeZone) | Rows[["UTC"]] End)"},
        {"EXPLAIN (COSTS OFF) SELECT 1", 1, R"(Columns(QUERY PLAN) | Rows[["Result"]] End)"},
    };
    for (const auto &[kind, driver] : drivers()) {
        for (const auto &c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", kind, c.sql));
            const auto exported = export_query(*driver, c.sql);
            ASSERT_TRUE(exported.outcome.ok()) << exported.outcome.message();
            EXPECT_EQ(exported.pushed, c.pushed);
            EXPECT_EQ(exported.seen, c.seen);
        }
    }
}

// The rows reach the writer as unconverted batches; converted there, every cell equals the one the
// query console makes of the same result: each converted type, NULL and the empty text, over more
// than two batches with a partial last one.
TEST_F(ExportStreamTest, TheWritersCellsEqualTheConsolesForEveryConvertedType) {
    const std::string sql =
        "SELECT n, n::int2 AS small, n::int8 * 1000000000 AS big, CASE WHEN n % 3 = 0 THEN NULL ELSE n % 2 = 0 END "
        "AS flag, (n / 7.0)::float4 AS f4, CASE n % 4 WHEN 0 THEN 'NaN'::float8 WHEN 1 THEN '-Infinity' ELSE n / 3.0 "
        "END::float8 AS f8, (n / 7.0)::numeric(10, 3) AS num, date '2024-01-01' + n AS d, time '00:00' + n * "
        "interval '1 second' AS tm, timestamp '2024-01-01' + n * interval '17 seconds' AS ts, timestamptz "
        "'2024-01-01 00:00+05:30' + n * interval '1 hour' AS tz, md5(n::text)::uuid AS id, decode(lpad(to_hex(n), "
        "4, '0'), 'hex') AS raw, CASE n % 5 WHEN 0 THEN '' WHEN 1 THEN NULL ELSE 'v' || n END AS note, "
        "json_build_object('n', n) AS doc FROM generate_series(1, 2500) AS n";
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reader = std::async(std::launch::async, [receiver = std::move(receiver)]() mutable {
            std::vector<std::vector<nlohmann::json>> cells;
            while (auto chunk = receiver.receive()) {
                if (auto *batch = std::get_if<ExportRows>(&*chunk)) {
                    for (auto &row : records::json_of(std::move(*batch).cells())) cells.push_back(std::move(row));
                }
            }
            return cells;
        });
        const auto exported = run(stream_then_finish(*driver, database_, sql, std::move(sender)));
        ASSERT_TRUE(exported.outcome.ok()) << exported.outcome.message();
        const auto cells = reader.get();
        const auto console = run(driver->execute_query(database_, sql));
        ASSERT_TRUE(console) << console.message();
        ASSERT_EQ(cells.size(), 2500u);
        EXPECT_EQ(cells, records::json_of(console->rows));
    }
}

TEST_F(ExportStreamTest, RunsReadOnlyOverTheExtendedProtocolAndRollsBack) {
    const std::string sql = "SELECT current_setting('transaction_read_only') AS read_only, pg_backend_pid() AS pid";
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        StatementTrace trace;
        const auto exported = export_query(*driver, sql);
        ASSERT_TRUE(exported.outcome.ok()) << exported.outcome.message();
        std::vector<std::string> expected{"simple: BEGIN READ ONLY", "extended: " + sql, "simple: ROLLBACK"};
        // PostgreSQL asks whether the query left state of its own on the session (CockroachDB cannot list it).
        if (std::string_view(kind) == "PostgreSQL") expected.push_back(std::string("simple: ") + session_state_check);
        EXPECT_EQ(sent(trace), expected);
        // Rolled back and found unchanged, the connection went back to its pool and serves the next run.
        EXPECT_EQ(exported.seen,
                  fmt::format(R"(Columns(read_only,pid) | Rows[["on",{}]] End)", next_backend_of(*driver)));
    }
}

// A rollback does not release a session-level advisory lock: the session that took one is closed
// instead of being lent to the next user with the lock still held.
TEST_F(ExportStreamTest, ASessionLeftHoldingWhatARollbackKeepsIsClosed) {
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        const auto exported = export_query(*driver, "SELECT pg_advisory_lock(4242) IS NULL AS locked");
        ASSERT_TRUE(exported.outcome.ok()) << exported.outcome.message();
        bool free = false;
        for (int attempt = 0; attempt < 400 && !free; ++attempt) {
            auto taken = run(own_->query("SELECT pg_try_advisory_lock(4242) AS taken"));
            free = taken && taken->get<bool>(0, "taken").value();
            if (!free) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(free) << "the lock went with the closed session";
        ASSERT_TRUE(run(own_->query("SELECT pg_advisory_unlock(4242)")).ok());
    }
}

TEST_F(ExportStreamTest, RefusalsComeBeforeAConnectionIsTaken) {
    const struct {
        const char *sql;
        const char *message;
    } cases[] = {
        {"", "Query is empty"},
        {" ; ", "Query is empty"},
        {"(SELECT 1)", not_a_query},
        {"INSERT INTO items VALUES (3, 'c') RETURNING id", not_a_query},
        {"DELETE FROM items", not_a_query},
        {"COPY items TO STDOUT", not_a_query},
        {"copy (SELECT 1) TO '/tmp/out'", not_a_query},
        {"\\copy items TO 'items.csv'", not_a_query},
        {"SELECT 1; SELECT 2", not_single},
        {"SELECT 1; DELETE FROM items", not_single},
    };
    for (const auto &[kind, driver] : drivers()) {
        for (const auto &c : cases) {
            SCOPED_TRACE(fmt::format("{}: {}", kind, c.sql));
            StatementTrace trace;
            const auto exported = export_query(*driver, c.sql);
            EXPECT_EQ(exported.outcome.message(), c.message);
            EXPECT_EQ(exported.seen, "");
            EXPECT_TRUE(sent(trace).empty()) << "nothing may reach the server";
        }
    }
    EXPECT_EQ(value("SELECT count(*) FROM items"), "2");
}

TEST_F(ExportStreamTest, TheDatabasesPoolFailsBeforeTheTextIsLookedAt) {
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        const auto exported = run(stream_then_finish(*driver, "morvex_no_such_database", "", std::move(sender)));
        EXPECT_EQ(exported.outcome.message(),
                  "error returned from database: database \"morvex_no_such_database\" does not exist");
    }
}

TEST_F(ExportStreamTest, AWriteFailsInsideTheReadOnlyTransactionAndTheConnectionIsClosed) {
    const std::string sql = "WITH gone AS (DELETE FROM items RETURNING id) SELECT id FROM gone";
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        const auto idle = next_backend_of(*driver);  // the one connection idle in the pool
        StatementTrace trace;
        const auto exported = export_query(*driver, sql);
        EXPECT_EQ(exported.outcome.message(),
                  "error returned from database: cannot execute SELECT in a read-only transaction");
        EXPECT_EQ(exported.seen, "");
        EXPECT_EQ(sent(trace), (std::vector<std::string>{"simple: BEGIN READ ONLY", "extended: " + sql}))
            << "no ROLLBACK: closing the connection ends the transaction";
        EXPECT_TRUE(backend_gone(idle));
        EXPECT_NE(next_backend_of(*driver), idle);
    }
    EXPECT_EQ(value("SELECT count(*) FROM items"), "2");
}

// Texts the statement splitter takes for one statement, which the server would run as several over
// the simple protocol: inside the read-only transaction their COMMIT would end it and let the DELETE
// run. A column named after a routine word and another named "begin" leave the splitter waiting for
// an END; with standard_conforming_strings off, a backslash ends a quote for the server only; a
// carriage return ends a line comment for the server only.
TEST_F(ExportStreamTest, ATextTheSplitterMiscountsNeverRunsAsSeveralStatements) {
    prepare("ALTER DATABASE " + quoted_identifier(database_) + " SET standard_conforming_strings = off");
    const char *texts[] = {
        "SELECT 1 AS function, 2 AS begin; COMMIT; DELETE FROM victims; SELECT 3 AS three",
        "SELECT 'x\\'' AS quoted; COMMIT; DELETE FROM victims; SELECT '' AS empty",
        "SELECT 1 AS one -- a comment\r; COMMIT; DELETE FROM victims; SELECT 2 AS two",
    };
    prepare("SET standard_conforming_strings = off");
    for (const char *text : texts) {
        SCOPED_TRACE(text);
        auto counted = single_export_statement(text, util::sql::SqlDialect::PostgreSql);
        ASSERT_TRUE(counted.ok()) << "the splitter should take the text for one statement";
        for (const auto &[kind, driver] : drivers()) {
            SCOPED_TRACE(kind);
            StatementTrace trace;
            const auto exported = export_query(*driver, text);
            EXPECT_EQ(exported.outcome.message(),
                      "error returned from database: cannot insert multiple commands into a prepared statement");
            EXPECT_EQ(sent(trace),
                      (std::vector<std::string>{"simple: BEGIN READ ONLY", std::string("extended: ") + text}));
            EXPECT_EQ(value("SELECT count(*) FROM victims"), "3");
        }
        // The same text over the simple protocol, inside a read-only transaction, deletes.
        prepare("BEGIN READ ONLY");
        ASSERT_NO_FATAL_FAILURE(prepare_script(text));
        EXPECT_EQ(value("SELECT count(*) FROM victims"), "0");
        prepare("INSERT INTO victims SELECT generate_series(1, 3)");
    }
}

TEST_F(ExportStreamTest, AReaderThatGoesAwayStopsTheExportAndTheConnectionIsClosed) {
    const std::string sql = "SELECT pg_backend_pid() AS pid, n FROM generate_series(1, 200000) AS n";
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        // The reader takes the header and the first batch, then gives up as a failed write does.
        std::string backend;
        auto reader = std::async(std::launch::async, [&backend, receiver = std::move(receiver)]() mutable {
            return consume_export_stream(
                std::move(receiver), [](const ExportColumns &) { return runtime::ok(); },
                [&backend](const records::ResultRows &rows) -> Result<void> {
                    backend = records::json_of(rows[0][0]).dump();
                    return make_error("No space left on device");
                });
        });
        StatementTrace trace;
        const auto exported = run(stream_then_finish(*driver, database_, sql, std::move(sender)));
        EXPECT_EQ(exported.outcome.message(), "The export was stopped.");
        EXPECT_EQ(reader.get().message(), "No space left on device");
        EXPECT_EQ(sent(trace), (std::vector<std::string>{"simple: BEGIN READ ONLY", "extended: " + sql}))
            << "no ROLLBACK after the reader has gone";
        ASSERT_FALSE(backend.empty());
        EXPECT_TRUE(backend_gone(backend));
    }
}

// The stream parks on the full channel at its very last row (a header and 49 batches fill it), when
// the server has sent everything and waits idle in the transaction; the server ends that session
// before the reader makes room, so the rollback that follows the complete stream fails.
TEST_F(ExportStreamTest, AFailedRollbackAfterACompleteStreamStillSucceeds) {
    const std::string sql = "SELECT n, 'rollback fails' AS why FROM generate_series(1, 50000) AS n";
    for (const auto &[kind, driver] : drivers()) {
        SCOPED_TRACE(kind);
        StatementTrace trace;
        auto started = start_export(*driver, sql);
        const auto backend = await_backend("rollback fails", "idle in transaction");
        ASSERT_FALSE(backend.empty());
        EXPECT_EQ(value("SELECT pg_terminate_backend(" + backend + ")"), "t");
        ASSERT_TRUE(backend_gone(backend));
        const auto rows = drain(std::move(started.receiver), std::chrono::milliseconds(0));
        const auto exported = started.producer.get();
        ASSERT_TRUE(exported.outcome.ok()) << exported.outcome.message();
        EXPECT_EQ(rows, 50000u);
        EXPECT_EQ(sent_for(trace, sql),
                  (std::vector<std::string>{"simple: BEGIN READ ONLY", "extended: " + sql, "simple: ROLLBACK"}));
        EXPECT_NE(next_backend_of(*driver), backend);
    }
}

// Held whole, the 200,000 rows would take well over 60 MB; a reader that stalls and then drains
// slowly must hold the stream back to what the channel carries, and the server waits to send.
TEST_F(ExportStreamTest, ASlowReaderHoldsBackALargeResult) {
    const std::string sql = "SELECT n, repeat('x', 300) AS filler FROM generate_series(1, 200000) AS n";
    HeapGrowth growth;
    auto started = start_export(*driver_, sql);
    // Nothing is read until the server has stopped sending for want of room.
    EXPECT_NE(await_backend("repeat('x', 300)", "active", "ClientWrite"), "");
    const auto rows = drain(std::move(started.receiver), std::chrono::milliseconds(1));
    const auto exported = started.producer.get();
    EXPECT_LT(growth.peak(), 50u << 20);
    ASSERT_TRUE(exported.outcome.ok()) << exported.outcome.message();
    EXPECT_EQ(rows, 200000u);
}

// A server that stops answering mid-export (a stalled backend, whose host still acknowledges every
// packet) ends the stream of a query and of a table once it has sent nothing for the silence limit;
// pg_sleep stands for the stall, since the client sees the same silence. A reader slower than the
// limit is no silence of the server's.
TEST_F(ExportStreamTest, AServerSilentForTheLimitEndsTheExport) {
    auto params = connect_params(config(), database_, SslMode::Disable);
    ASSERT_TRUE(params.ok()) << params.message();
    auto opened = run(
        Pool::connect(PoolFamily{std::move(params).value()},
                      PoolSettings{2, std::chrono::seconds(30), std::chrono::seconds(60), std::chrono::seconds(60)}));
    ASSERT_TRUE(opened.ok()) << opened.message();
    const Pool pool = std::move(opened).value();
    auto columns = run(driver_->list_columns(database_, "public", "items"));
    ASSERT_TRUE(columns.ok()) << columns.message();
    const std::chrono::seconds limit(1);
    const TableRowsRequest stalling_table{.database = database_,
                                          .schema = "public",
                                          .table = "items",
                                          .columns = *columns,
                                          .filter = "pg_sleep(30) IS NOT NULL",
                                          .header = {{"id", "name"}, {}}};
    using Produce = std::function<asio::awaitable<Result<void>>(ExportSink &)>;
    const struct {
        const char *label;
        Produce produce;
        std::chrono::milliseconds reader_pause;
        std::string expected;  // the producer's error, or "ok"
    } cases[] = {
        {"a query",
         [&](ExportSink &sink) {
             return stream_query(pool, "SELECT pg_sleep(30)", sink, PgSessionKind::Postgres, limit);
         },
         std::chrono::milliseconds(0), "error communicating with database: the server sent nothing for 1s"},
        {"a table",
         [&](ExportSink &sink) { return stream_table(pool, stalling_table, sink, PgSessionKind::Postgres, limit); },
         std::chrono::milliseconds(0), "error communicating with database: the server sent nothing for 1s"},
        {"a slow reader",
         [&](ExportSink &sink) {
             return stream_query(pool, "SELECT n FROM generate_series(1, 200000) AS n", sink, PgSessionKind::Postgres,
                                 limit);
         },
         std::chrono::milliseconds(1500), "ok"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reader = std::async(std::launch::async,
                                 [pause = c.reader_pause, receiver = std::move(receiver)]() mutable {
                                     std::this_thread::sleep_for(pause);
                                     return drain(std::move(receiver), std::chrono::milliseconds(0));
                                 });
        auto produce = [&c](ExportChannel::Sender sender) -> asio::awaitable<Result<void>> {
            ExportSink sink(std::move(sender));
            auto producing = c.produce(sink);
            co_return co_await std::move(producing);
        };
        const auto produced = run(produce(std::move(sender)));
        reader.get();
        EXPECT_EQ(produced ? std::string("ok") : produced.message(), c.expected);
    }
}

// A view's routine may leave on the session what a rollback keeps (a session-level advisory lock,
// a prepared statement) or try to write: the unfiltered table export of the view is followed by the
// session check, so nothing reaches the pool, and writes nothing; psql and a later console run tell.
// A plain table's export pays no check.
TEST_F(ExportStreamTest, AnUnfilteredTableExportOfAViewLeavesNothingInThePoolAndWritesNothing) {
    prepare_script("CREATE TABLE written (id int);"
                   "CREATE FUNCTION locks(int) RETURNS bool LANGUAGE plpgsql AS"
                   " $$ BEGIN PERFORM pg_advisory_lock(4545); RETURN true; END $$;"
                   "CREATE FUNCTION prepares(int) RETURNS bool LANGUAGE plpgsql AS"
                   " $$ BEGIN IF NOT EXISTS (SELECT FROM pg_prepared_statements WHERE name = 'rp') THEN"
                   " EXECUTE 'PREPARE rp AS SELECT 1'; END IF; RETURN true; END $$;"
                   "CREATE FUNCTION writes(int) RETURNS bool LANGUAGE plpgsql AS"
                   " $$ BEGIN INSERT INTO written VALUES ($1); RETURN true; END $$;"
                   "CREATE VIEW locking AS SELECT id, name FROM items WHERE locks(id);"
                   "CREATE VIEW preparing AS SELECT id, name FROM items WHERE prepares(id);"
                   "CREATE VIEW writing AS SELECT id, name FROM items WHERE writes(id);");
    const auto lock_free = [this] { return testing::advisory_lock_once_free(server_, database_, 4545); };
    const auto console_prepares = [this] {
        auto prepared = run(driver_->execute_query(database_, "PREPARE rp AS SELECT 2"));
        return prepared ? std::string("prepared") : prepared.message();
    };
    const auto rows_written = [this] { return testing::psql_in(server_, database_, "SELECT count(*) FROM written;"); };
    const struct {
        const char *relation;
        std::string outcome;  // the export's error, or "ok"
        bool checked;         // the session check followed the export
        std::function<std::string()> after;
        std::string as_fresh;
    } cases[] = {
        {"locking", "ok", true, lock_free, "t\n"},
        {"preparing", "ok", true, console_prepares, "prepared"},
        {"writing", "error returned from database: cannot execute INSERT in a read-only transaction", false,
         rows_written, "0\n"},
        {"items", "ok", false, rows_written, "0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.relation);
        auto columns = run(driver_->list_columns(database_, "public", c.relation));
        ASSERT_TRUE(columns.ok()) << columns.message();
        const TableRowsRequest request{.database = database_,
                                       .schema = "public",
                                       .table = c.relation,
                                       .columns = *columns,
                                       .header = {{"id", "name"}, {}}};
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reader = std::async(std::launch::async, db::testing::received_rows, std::move(receiver),
                                 std::vector<std::size_t>{0, 1});
        StatementTrace trace;
        const auto exported = run(db::testing::stream_table_then_finish(*driver_, request, std::move(sender)));
        EXPECT_EQ(exported ? std::string("ok") : exported.message(), c.outcome);
        const std::vector<std::string> rows{"1|\"a\"", "2|\"b\""};
        EXPECT_EQ(reader.get(), exported ? rows : std::vector<std::string>());
        EXPECT_EQ(trace.containing(session_state_check).size(), c.checked ? 1u : 0u);
        EXPECT_EQ(c.after(), c.as_fresh);

        // A query export of the same relation runs user SQL: it is checked whatever it reads.
        SCOPED_TRACE("query export");
        auto [query_sender, query_receiver] = ExportChannel::open(export_channel_capacity);
        auto query_reader = std::async(std::launch::async, db::testing::read_all, std::move(query_receiver));
        StatementTrace query_trace;
        const auto queried = run(stream_then_finish(
            *driver_, database_, fmt::format("SELECT id, name FROM {}", c.relation), std::move(query_sender)));
        EXPECT_EQ(queried.outcome ? std::string("ok") : queried.outcome.message(), c.outcome);
        query_reader.get();
        EXPECT_EQ(query_trace.containing(session_state_check).size(), queried.outcome ? 1u : 0u);
        EXPECT_EQ(c.after(), c.as_fresh);
    }
}

}  // namespace
}  // namespace morvex::db::pg_common

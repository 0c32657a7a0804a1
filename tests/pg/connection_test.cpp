// The client connection against the real test server: replies of the simple protocol in arrival
// order, errors that end a text and leave the connection usable, the extended protocol's single
// statement, bound parameters, describe and statement checks without executing, rows streamed
// over the extended protocol, reported settings and affected rows, U+0000 refused, COPY kept off the wire,
// transaction status, and an operation cancelled mid-way, also while its rows keep arriving.
#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <thread>

#include <fmt/format.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "db/pg_common/client_environment.hpp"
#include "db/pg_common/connection.hpp"
#include "pg/pg_test_support.hpp"
#include "runtime/race_with_token.hpp"
#include "support/heap_growth.hpp"

namespace morvex::db::pg_common {
namespace {

using morvex::testing::HeapGrowth;
using testing::PgTest;

// A reply as one line: "row <values>", "end [<columns>] with <n> rows", "command <tag> (<rows>)".
std::string describe_reply(const PGresult &reply) {
    // In single-row mode each row comes as a result of its own with PGRES_SINGLE_TUPLE, and the
    // statement is then closed by a PGRES_TUPLES_OK that carries the column names and no rows. The
    // two cases keep these apart.
    switch (PQresultStatus(&reply)) {
    case PGRES_SINGLE_TUPLE: {
        std::string values;
        // PQgetvalue gives an empty string for a null, so a null and an empty text look the same
        // in the line.
        for (int column = 0; column < PQnfields(&reply); ++column)
            values += (column ? "," : "") + std::string(PQgetvalue(&reply, 0, column));
        return "row " + values;
    }
    case PGRES_TUPLES_OK: {
        std::string names;
        for (int column = 0; column < PQnfields(&reply); ++column)
            names += (column ? "," : "") + std::string(PQfname(&reply, column));
        // The row count is printed so that rows collected into the closing reply would show up as
        // a number other than 0.
        return fmt::format("end [{}] with {} rows", names, PQntuples(&reply));
    }
    case PGRES_COMMAND_OK:
        // PQcmdStatus and PQcmdTuples take a non-const result although they are only read here,
        // hence the casts. PQcmdTuples is empty for a command without a row count, which leaves
        // the parentheses empty.
        return fmt::format("command {} ({})", PQcmdStatus(const_cast<PGresult *>(&reply)),
                           PQcmdTuples(const_cast<PGresult *>(&reply)));
    case PGRES_EMPTY_QUERY: return "empty";
    // A COPY or error status that reached a reply handler would land here, and the odd line would
    // break the comparison with the expected list.
    default: return std::string("unexpected ") + PQresStatus(PQresultStatus(&reply));
    }
}

// Opens a new connection for each test, so temporary tables and session settings made on it do not
// carry over to the next test.
class ConnectionTest : public PgTest {
protected:
    void SetUp() override {
        PgTest::SetUp();
        // A skip or a fatal failure in the base class's SetUp returns only from that function, so
        // it has to be checked again before connecting.
        if (IsSkipped() || HasFatalFailure()) return;
        connection_ = connect();
        ASSERT_NE(connection_, nullptr);
    }

    // Runs the text over the simple protocol and returns one line per reply. The handler accepts
    // every reply, so a failed outcome comes from the query itself, and the lines that arrived
    // before the failure are still returned.
    std::vector<std::string> trace(const std::string &sql, Result<void> &outcome) {
        std::vector<std::string> lines;
        auto record = [&lines](const PGresult &reply) {
            lines.push_back(describe_reply(reply));
            return runtime::ok();
        };
        outcome = run(connection_->simple_query(sql, record));
        return lines;
    }

    // Waits until the server shows the backend's statement running.
    void await_running(int pid) {
        // The fixture's own connection asks, because the connection under observation is busy with
        // its statement. The caller must therefore not be using connection_ at the same time.
        const auto sql = fmt::format("SELECT count(*) FROM pg_stat_activity WHERE pid = {} AND state = 'active'", pid);
        // 2000 attempts with a pause of 5 ms give the statement at least 10 seconds to appear.
        for (int attempt = 0; attempt < 2000; ++attempt) {
            auto rows = run(connection_->query(sql));
            // A failed look counts as "not yet" and is simply repeated.
            if (rows && rows->get<std::int64_t>(0, "count").value() == 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // FAIL needs a function that returns void and leaves only this helper; the calling test
        // goes on to its own assertions.
        FAIL() << "the statement never started";
    }

    std::unique_ptr<Connection> connection_;
};

TEST_F(ConnectionTest, SimpleQueryRepliesArriveOneRowAtATimeInOrder) {
    Result<void> outcome;
    const auto lines = trace(
        "SELECT n FROM generate_series(1, 3) AS n; CREATE TEMP TABLE t (x int); INSERT INTO t VALUES (1), (2); "
        "SELECT 'x' AS letter, 2 AS two WHERE false; ;",
        outcome);
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    // "INSERT 0 2" ends in the row count, which PQcmdTuples repeats in the parentheses, while
    // CREATE TABLE has none. The SELECT without rows still names its columns. The lone semicolon
    // at the end adds no line, since the server answers with an empty-query reply only when the
    // whole text is empty.
    const std::vector<std::string> expected = {
        "row 1",
        "row 2",
        "row 3",
        "end [n] with 0 rows",
        "command CREATE TABLE ()",
        "command INSERT 0 2 (2)",
        "end [letter,two] with 0 rows",
    };
    EXPECT_EQ(lines, expected);
}

TEST_F(ConnectionTest, AnErrorReplyEndsTheTextAndTheConnectionStaysUsable) {
    Result<void> outcome;
    // n = 1 gives 10 / 2 = 5, n = 2 gives 10 / 1 = 10, and n = 3 divides by zero. The two rows
    // before the error are delivered, but no "end" line follows, and the server skips the second
    // SELECT.
    const auto lines = trace("SELECT 10 / (3 - n) AS q FROM generate_series(1, 5) AS n; SELECT 'never' AS w", outcome);
    EXPECT_EQ(outcome.message(), "error returned from database: division by zero");
    EXPECT_EQ(lines, (std::vector<std::string>{"row 5", "row 10"}));
    EXPECT_TRUE(connection_->usable());
    EXPECT_EQ(scalar(*connection_, "SELECT 2"), "2");
    // The server runs the whole text as one implicit transaction, which the error rolls back, so
    // no failed transaction is left open.
    EXPECT_EQ(connection_->transaction_status(), PQTRANS_IDLE);
}

TEST_F(ConnectionTest, AFailingReplyHandlerStopsTheQueryAndLeavesTheConnectionUnusable) {
    int seen = 0;
    // Accepts the first row and fails on the second, far before the 100000 rows are through. The
    // handler's own message must come back as the outcome, and the handler must not be called
    // again.
    auto refuse_second = [&seen](const PGresult &) -> Result<void> {
        if (++seen == 2) return make_error("The export was stopped.");
        return runtime::ok();
    };
    const auto outcome = run(connection_->simple_query("SELECT generate_series(1, 100000)", refuse_second));
    EXPECT_EQ(outcome.message(), "The export was stopped.");
    EXPECT_EQ(seen, 2);
    // The remaining rows of the query were not read, so a later statement could not tell its own
    // replies from them. Ping and query therefore refuse instead of trying.
    EXPECT_FALSE(connection_->usable());
    EXPECT_FALSE(run(connection_->ping()));
    EXPECT_EQ(run(connection_->query("SELECT 1")).message(),
              "error communicating with database: the connection was left in an unknown state by an operation that "
              "did not finish");
}

TEST_F(ConnectionTest, TheExtendedProtocolTakesOneStatementOnly) {
    const std::string stacked = "SELECT 1; SELECT 2";
    const std::string refused =
        "error returned from database: cannot insert multiple commands into a prepared statement";
    // Four entry points use the extended protocol, and each must pass on the server's refusal.
    // Simple queries, by contrast, accept several statements in one text.
    EXPECT_EQ(run(connection_->query(stacked)).message(), refused);
    EXPECT_EQ(run(connection_->execute_discarding(stacked)).message(), refused);
    EXPECT_EQ(run(connection_->describe_columns(stacked)).message(), refused);
    EXPECT_EQ(
        run(connection_->stream_rows(stacked, {[](const PGresult &) -> Result<bool> { return false; }, {}})).message(),
        refused);
    // Four errors in a row have gone over this connection; a working query shows that each
    // exchange was read to its end.
    EXPECT_EQ(scalar(*connection_, "SELECT 3"), "3");
}

TEST_F(ConnectionTest, StreamedRowsArriveOneAtATimeAsText) {
    std::vector<std::string> lines;
    // The handler returns false for each reply and the stream still runs to its closing reply, so
    // false does not end it.
    const PacedReplies replies{[&lines](const PGresult &reply) -> Result<bool> {
                                   lines.push_back(describe_reply(reply));
                                   return false;
                               },
                               {}};
    auto outcome = run(
        connection_->stream_rows("SELECT n, n::text || 'x' AS t FROM generate_series(1, 3) AS n", replies));
    ASSERT_TRUE(outcome.ok()) << outcome.message();
    // The integer column arrives as text just like the text column. The closing reply is handed to
    // the same handler and is the only one whose column names are recorded here.
    EXPECT_EQ(lines, (std::vector<std::string>{"row 1,1x", "row 2,2x", "row 3,3x", "end [n,t] with 0 rows"}));
    EXPECT_TRUE(connection_->usable());
}

TEST_F(ConnectionTest, CheckingAStatementGivesTheServersVerdictWithoutRunningIt) {
    // The table has to exist for the INSERT below to be accepted, and its row count later tells
    // whether a checked statement was run.
    ASSERT_TRUE(run(connection_->execute_discarding("CREATE TEMP TABLE checked (x int)")).ok());
    struct Case {
        std::string sql;
        std::optional<std::string> message;  // nullopt: accepted
        // Counted from 1; nullopt where the server's error names no position.
        std::optional<std::uint64_t> position;
    };
    // "SELECT * FROM " is 14 characters long, so the table name starts at 15. In the "€" statement
    // nope is the 13th character but the 15th byte, so a count in bytes would fail here.
    const std::vector<Case> cases{
        {"INSERT INTO checked VALUES (1)", std::nullopt, std::nullopt},
        {"SELEC 1", "syntax error at or near \"SELEC\"", 1},
        {"SELECT * FROM no_such_table", "relation \"no_such_table\" does not exist", 15},
        // Characters, not bytes: "€" is three bytes in UTF-8.
        {"SELECT '€', nope FROM checked", "column \"nope\" does not exist", 13},
        {"SELECT 1; SELECT 2", "cannot insert multiple commands into a prepared statement", std::nullopt},
    };
    for (const auto &c : cases) {
        auto verdict = run(connection_->check_statement(c.sql));
        // The outer result says whether the check could be made at all; the optional inside it
        // holds the server's objection. A refused statement is thus a successful check.
        ASSERT_TRUE(verdict.ok()) << c.sql << ": " << verdict.message();
        if (!c.message) {
            EXPECT_FALSE(verdict->has_value()) << c.sql;
            continue;
        }
        ASSERT_TRUE(verdict->has_value()) << c.sql;
        // The message is the server's own text, without the "error returned from database: " that
        // the other operations put in front.
        EXPECT_EQ((*verdict)->message, *c.message) << c.sql;
        EXPECT_EQ((*verdict)->position, c.position) << c.sql;
    }
    // The accepted INSERT was only checked: had it been executed, the count would be 1.
    EXPECT_EQ(scalar(*connection_, "SELECT count(*) FROM checked"), "0");
    EXPECT_TRUE(connection_->usable());
}

TEST_F(ConnectionTest, ReportedSettingsAndAffectedRowsAreRead) {
    EXPECT_EQ(connection_->parameter_status("standard_conforming_strings"), std::optional<std::string>("on"));
    // An unknown setting gives nullopt rather than an empty text, so callers can tell "not
    // reported" from "empty".
    EXPECT_EQ(connection_->parameter_status("no_such_setting"), std::nullopt);
    ASSERT_TRUE(run(connection_->execute_discarding("CREATE TEMP TABLE counted (x int)")).ok());
    auto inserted = run(connection_->query("INSERT INTO counted SELECT generate_series(1, 5)"));
    ASSERT_TRUE(inserted.ok()) << inserted.message();
    EXPECT_EQ(inserted->affected_rows(), 5u);
    auto created = run(connection_->query("CREATE TEMP TABLE uncounted (x int)"));
    ASSERT_TRUE(created.ok()) << created.message();
    // The command tag of CREATE TABLE holds no row count, which reads as zero and not as an error.
    EXPECT_EQ(created->affected_rows(), 0u);
    // The text is 2 to the power of 64, one more than std::uint64_t can hold. The count stops at
    // the maximum instead of wrapping round to 0.
    EXPECT_EQ(affected_count("18446744073709551616"), std::numeric_limits<std::uint64_t>::max());
}

TEST_F(ConnectionTest, ParametersAreBoundAsTextAndNulloptIsNull) {
    // Pasted into the statement, the quotes would end the literal and the rest would run as SQL.
    // Bound as a parameter, it has to come back unchanged.
    const std::string hostile = "it's'; DROP TABLE x; --";
    // $1 and $2 get their types from the casts, while $3 has none and the server takes it as text.
    auto rows = run(connection_->query("SELECT $1::text AS a, $2::int4 AS b, $3 AS c, length($1) AS n",
                                       {hostile, std::nullopt, "plain"}));
    ASSERT_TRUE(rows.ok()) << rows.message();
    ASSERT_EQ(rows->size(), 1);
    EXPECT_EQ(rows->get<std::string>(0, "a").value(), hostile);
    // The null is read through get_optional: the read itself succeeds and holds nullopt.
    EXPECT_EQ(rows->get_optional<std::int32_t>(0, "b").value(), std::nullopt);
    EXPECT_EQ(rows->get<std::string>(0, "c").value(), "plain");
    // length() counts characters and size() counts bytes; they agree at 23 because the text is
    // plain ASCII.
    EXPECT_EQ(rows->get<std::int32_t>(0, "n").value(), static_cast<std::int32_t>(hostile.size()));
}

TEST_F(ConnectionTest, DescribeGivesTheColumnsWithoutExecuting) {
    ASSERT_TRUE(run(connection_->execute_discarding("CREATE TEMP TABLE d (x int)")).ok());
    // RETURNING gives the INSERT a result, and the names are the aliases, not the column x.
    // Preparing the statement is enough for the server to know them.
    auto columns = run(connection_->describe_columns("INSERT INTO d VALUES (1) RETURNING x AS y, 'z' AS w"));
    ASSERT_TRUE(columns.ok()) << columns.message();
    EXPECT_EQ(*columns, (std::vector<std::string>{"y", "w"}));
    // Without RETURNING the statement has no result columns, which is an empty list and not an
    // error.
    auto none = run(connection_->describe_columns("INSERT INTO d VALUES (2)"));
    ASSERT_TRUE(none.ok()) << none.message();
    EXPECT_TRUE(none->empty());
    // Neither of the two described INSERTs added its row.
    EXPECT_EQ(scalar(*connection_, "SELECT count(*) FROM d"), "0");
    EXPECT_EQ(run(connection_->describe_columns("SELECT * FROM no_such_table")).message(),
              "error returned from database: relation \"no_such_table\" does not exist");
}

TEST_F(ConnectionTest, DiscardedRowsNeverPileUp) {
    // Has to be created before the query so that the peak covers the time the rows are arriving.
    HeapGrowth growth;
    // Held whole, these rows would take well over 100 MB inside libpq.
    ASSERT_TRUE(run(connection_->execute_discarding(
                        "SELECT n, repeat('x', 100) AS filler FROM generate_series(1, 1000000) AS n"))
                    .ok());
    // The limit is 16 MiB, against at least 100 MB of filler text in the million rows, so it holds
    // only if rows are released as they come.
    EXPECT_LT(growth.peak(), 16u << 20);
    EXPECT_TRUE(connection_->usable());
}

TEST_F(ConnectionTest, TextsHoldingNulAreRefusedBeforeAnythingIsSent) {
    ASSERT_TRUE(run(connection_->execute_discarding("CREATE TEMP TABLE n (id int)")).ok());
    ASSERT_TRUE(run(connection_->execute_discarding("INSERT INTO n SELECT generate_series(1, 10)")).ok());
    // The length is given because a plain literal would end at the NUL: 14 characters before it,
    // the NUL, and 12 after it make 27. Cut at the NUL, the text would be a DELETE without its
    // WHERE and would empty the table.
    const std::string cut = std::string("DELETE FROM n \0WHERE id = 5", 27);
    const std::string statement_refused =
        "The statement contains a NUL character (U+0000), which PostgreSQL does not accept in text; remove it and "
        "try again.";
    auto ignore = [](const PGresult &) { return runtime::ok(); };
    EXPECT_EQ(run(connection_->simple_query(cut, ignore)).message(), statement_refused);
    EXPECT_EQ(run(connection_->execute_discarding(cut)).message(), statement_refused);
    EXPECT_EQ(run(connection_->query(cut)).message(), statement_refused);
    EXPECT_EQ(run(connection_->describe_columns(cut)).message(), statement_refused);
    // The value has 10 bytes: "5", the NUL and 8 more. Cut at the NUL it would be "5" and delete
    // one row.
    EXPECT_EQ(run(connection_->query("DELETE FROM n WHERE id::text = $1", {std::string("5\0 OR true", 10)})).message(),
              "The parameter contains a NUL character (U+0000), which PostgreSQL does not accept in text; remove it "
              "and try again.");
    EXPECT_TRUE(connection_->usable());
    // All ten rows are left, so neither a whole nor a shortened DELETE reached the table.
    EXPECT_EQ(scalar(*connection_, "SELECT count(*) FROM n"), "10");
}

TEST_F(ConnectionTest, CopyDataIsNeverExchanged) {
    Result<void> outcome;
    // The handler sees just the closing command reply, whose tag counts the 5000 rows. A reply
    // that announced the copy would show as an "unexpected" line.
    auto lines = trace("COPY (SELECT generate_series(1, 5000)) TO STDOUT", outcome);
    EXPECT_TRUE(outcome.ok()) << outcome.message();
    EXPECT_EQ(lines, (std::vector<std::string>{"command COPY 5000 (5000)"}));

    ASSERT_TRUE(run(connection_->execute_discarding("CREATE TEMP TABLE c (x int)")).ok());
    lines = trace("COPY c FROM STDIN", outcome);
    // "COPY from stdin failed: " is how the server reports a copy that the client ended with a
    // failure; the words after it are the client's reason. Without such an answer the server would
    // go on waiting for data.
    EXPECT_EQ(outcome.message(), "error returned from database: COPY from stdin failed: COPY FROM STDIN is not "
                                 "supported here");
    EXPECT_TRUE(connection_->usable());
    EXPECT_EQ(scalar(*connection_, "SELECT count(*) FROM c"), "0");
}

TEST_F(ConnectionTest, TransactionStatusAndBackendPidAreTheSessions) {
    // Compares the id known on the client's side with the one the server reports; other tests here
    // find a session by it.
    EXPECT_EQ(scalar(*connection_, "SELECT pg_backend_pid()"), std::to_string(connection_->backend_pid()));
    EXPECT_TRUE(run(connection_->ping()));
    ASSERT_TRUE(run(connection_->execute_discarding("BEGIN")).ok());
    EXPECT_EQ(connection_->transaction_status(), PQTRANS_INTRANS);
    EXPECT_FALSE(run(connection_->ping())) << "a pool must not lend out a connection inside a transaction";
    EXPECT_FALSE(run(connection_->execute_discarding("SELECT 1 / 0")).ok());
    // After an error inside a transaction block the server refuses further work until ROLLBACK, so
    // the session is neither idle nor normally inside the transaction.
    EXPECT_EQ(connection_->transaction_status(), PQTRANS_INERROR);
    ASSERT_TRUE(run(connection_->execute_discarding("ROLLBACK")).ok());
    EXPECT_EQ(connection_->transaction_status(), PQTRANS_IDLE);
    EXPECT_TRUE(run(connection_->ping()));
}

TEST_F(ConnectionTest, TheSessionStartsWithTheSettingsValuesRelyOn) {
    // These decide how the server writes dates, time stamps, floating-point numbers and text, so
    // code that parses values as text depends on them.
    const std::pair<const char *, const char *> settings[] = {
        {"SHOW DateStyle", "ISO, MDY"},
        {"SHOW TimeZone", "UTC"},
        {"SHOW extra_float_digits", "2"},
        {"SHOW client_encoding", "UTF8"},
    };
    for (const auto &[show, expected] : settings) EXPECT_EQ(scalar(*connection_, show), expected) << show;
}

// libpq sends PGDATESTYLE, PGTZ and PGGEQO of the environment as start-up parameters of their own,
// which the server applies after `options`, and takes PGHOSTADDR as the configured host's address.
// No keyword turns that off, so the program forgets them at start.
TEST_F(ConnectionTest, TheEnvironmentChangesNoSessionSettingOnceForgotten) {
    // The values set here differ from the ones expected below, so a variable that still reached
    // libpq would show in the session.
    testing::VariableOverride zone("PGTZ", "Asia/Tokyo");
    testing::VariableOverride style("PGDATESTYLE", "German");
    // Holds the real server's address: if libpq still saw it, the connection to a host that does
    // not exist would succeed.
    testing::VariableOverride address("PGHOSTADDR", server_.host);
    // Has to come after the overrides and before the connection below. The fixture's connection is
    // of no use here, as it was opened before the variables were set.
    forget_client_environment();
    auto connection = connect();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(scalar(*connection, "SHOW TimeZone"), "UTC");
    EXPECT_EQ(scalar(*connection, "SHOW DateStyle"), "ISO, MDY");
    auto config = this->config();
    // Names under .invalid never resolve, so only a leftover PGHOSTADDR could lead to a server.
    config.host = "db.example.invalid";
    EXPECT_FALSE(try_connect(config, SslMode::Disable).ok()) << "connected to the address of PGHOSTADDR";
}

TEST_F(ConnectionTest, LargeRowsArriveWholeOverTls) {
    auto tls = try_connect(config(true, true), SslMode::Require);
    ASSERT_TRUE(tls.ok()) << tls.message();
    // Asks the server about this very session, which proves the encryption independently of what
    // the client believes.
    EXPECT_EQ(scalar(**tls, "SELECT ssl::text FROM pg_stat_ssl WHERE pid = pg_backend_pid()"), "true");
    // Rows smaller and larger than one TLS record (16 kB) and than libpq's first read.
    for (const int width : {100, 12000, 70000}) {
        long bytes = 0;
        int rows = 0;
        auto count = [&](const PGresult &reply) {
            // The closing reply holds no row, so reading the length of its row 0 would be out of
            // range.
            if (PQresultStatus(&reply) == PGRES_SINGLE_TUPLE) {
                ++rows;
                bytes += PQgetlength(&reply, 0, 0);
            }
            return runtime::ok();
        };
        const auto sql = fmt::format("SELECT repeat('x', {}) FROM generate_series(1, 300)", width);
        ASSERT_TRUE(run((*tls)->simple_query(sql, count)).ok()) << width;
        EXPECT_EQ(rows, 300) << width;
        // Checks the total as well as the number of rows, since a row cut short would still count
        // as one. For the widest rows this is 300 * 70000 = 21,000,000 bytes.
        EXPECT_EQ(bytes, 300L * width) << width;
    }
}

TEST_F(ConnectionTest, AnOperationCancelledMidwayLeavesItUnusableAndThePoolReplacesIt) {
    auto pool = this->pool();
    auto lease = run(pool.acquire());
    ASSERT_TRUE(lease.ok()) << lease.message();
    auto leased = std::move(lease).value();
    // Read while the connection is healthy; it is needed to watch the statement and later to
    // recognise a replacement.
    const int first_pid = leased->backend_pid();

    runtime::CancellationToken token;
    auto sleeping = runtime::race_with_token(token, leased->execute_discarding("SELECT pg_sleep(30)"));
    // Runs on a second thread because this one has to wait for the statement and then cancel it.
    // The future is declared after the token and the lease and is destroyed before them; its
    // destructor waits for the thread, so an early return does not pull them away from the running
    // operation.
    auto finished = std::async(std::launch::async, [&] { return run(std::move(sleeping)); });
    // Cancelling before the server has started the statement would test an operation that had not
    // yet begun.
    await_running(first_pid);
    const auto cancelled_at = std::chrono::steady_clock::now();
    token.cancel();
    // The limit of 4 seconds is far below the 30 seconds of pg_sleep, so waiting for the statement
    // to end could not pass.
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(4)), std::future_status::ready)
        << "a cancelled operation stops waiting at once";
    EXPECT_FALSE(finished.get().has_value()) << "the token won";
    EXPECT_LT(std::chrono::steady_clock::now() - cancelled_at, std::chrono::seconds(4));
    EXPECT_FALSE(leased->usable());
    // Gives the connection back in its unusable state; the pool must notice that before it serves
    // the next acquire.
    leased = {};

    auto next = run(pool.acquire());
    ASSERT_TRUE(next.ok()) << next.message();
    EXPECT_NE((*next)->backend_pid(), first_pid) << "the pool opened a new connection in its place";
    EXPECT_EQ(scalar(**next, "SELECT 4"), "4");
}

// A session given back inside a transaction would keep its locks while it waited idle for its next
// user: the pool closes it at once, and keeps a clean one.
TEST_F(ConnectionTest, ASessionGivenBackInsideATransactionIsClosedAtOnce) {
    // An ordinary table, because the lock is taken in the pool's session and then tested from
    // connection_; a temporary table would be visible to one session only.
    ASSERT_TRUE(run(connection_->execute_discarding("CREATE TABLE IF NOT EXISTS given_back (id int)")).ok());
    auto pool = this->pool();
    auto lease = run(pool.acquire());
    ASSERT_TRUE(lease.ok()) << lease.message();
    const int clean_pid = (*lease)->backend_pid();
    *lease = {};
    auto again = run(pool.acquire());
    ASSERT_TRUE(again.ok()) << again.message();
    // The same backend id means that the pool handed out the same session again. This has to hold
    // first, or the closing below could not be put down to the open transaction.
    EXPECT_EQ((*again)->backend_pid(), clean_pid) << "a clean session is kept";

    ASSERT_TRUE(run((*again)->execute_discarding("BEGIN")).ok());
    // This mode conflicts with every other lock on the table, so the DROP TABLE at the end has to
    // wait for as long as the session lives.
    ASSERT_TRUE(run((*again)->execute_discarding("LOCK TABLE given_back IN ACCESS EXCLUSIVE MODE")).ok());
    *again = {};
    const auto still_there = fmt::format("SELECT count(*) FROM pg_stat_activity WHERE pid = {}", clean_pid);
    // The server's process may end a moment after the client closes, so the check is repeated, for
    // up to 400 pauses of 5 ms.
    for (int attempt = 0; attempt < 400 && scalar(*connection_, still_there) != "0"; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(scalar(*connection_, still_there), "0") << "the session inside a transaction was closed";
    // Turns a lock that is still held into an error after one second; otherwise the DROP would
    // wait without end.
    ASSERT_TRUE(run(connection_->execute_discarding("SET lock_timeout = '1s'")).ok());
    EXPECT_TRUE(run(connection_->execute_discarding("DROP TABLE given_back")).ok()) << "its lock is gone";
}

// Rows that have arrived are read without a wait on the reactor; that must not keep the cancel,
// which completes on the same strand, from reaching a query whose rows never stop coming.
TEST_F(ConnectionTest, AnOperationCancelledWhileRowsKeepArrivingStopsAtOnce) {
    runtime::CancellationToken token;
    int rows = 0;
    auto cancel_after_some = [&](const PGresult &) {
        // The token is cancelled from inside the reply handler, while the query is being read. The
        // equality makes it happen once, however many rows follow.
        if (++rows == 1000) token.cancel();
        return runtime::ok();
    };
    // Many seconds of rows, made as they are sent.
    auto streaming = runtime::race_with_token(
        token, connection_->simple_query("SELECT generate_series(1, 20000000) AS n", cancel_after_some));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(run(std::move(streaming)).has_value()) << "the token won";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    // Some rows may still be delivered after the cancel, so the bound is loose: a tenth of the
    // 20,000,000 rows, which a query left running would pass.
    EXPECT_LT(rows, 2'000'000);
    EXPECT_FALSE(connection_->usable());
}

// The kernel completes the TCP handshake for a listener that never accepts, so libpq sends its first
// message and waits for an answer that never comes.
TEST(ConnectionOpen, AnAttemptThatGetsNoAnswerEndsAtThePoolsDeadline) {
    runtime::Runtime runtime;
    // Port 0 lets the system choose a free port, which is read back for the configuration below.
    boost::asio::ip::tcp::acceptor silent(runtime.executor(), {boost::asio::ip::make_address("127.0.0.1"), 0});
    records::ConnectionConfig config;
    config.host = "127.0.0.1";
    config.port = silent.local_endpoint().port();
    config.user = "nobody";
    config.password = "unused";
    // The first message differs between the modes: Prefer may ask for TLS before start-up, Disable
    // does not. Neither request gets an answer here.
    for (const auto mode : {SslMode::Prefer, SslMode::Disable}) {
        SCOPED_TRACE(sslmode_text(mode));
        auto params = connect_params(config, "postgres", mode);
        ASSERT_TRUE(params.ok());
        const auto started = std::chrono::steady_clock::now();
        // Only the 300 ms can end the attempt within the 4 seconds checked below, as the other two
        // durations are a minute each.
        auto pool = runtime::block_on(runtime, Pool::connect(PoolFamily{std::move(params).value()},
                                                             {1, std::chrono::milliseconds(300),
                                                              std::chrono::seconds(60), std::chrono::seconds(60)}));
        EXPECT_EQ(pool.message(), "pool timed out while waiting for an open connection");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
    }
}

// A listener in the middle that answers the TLS request with "no" and would carry on in plain
// text: a mode that insists on TLS gives up there, before the password could be asked for.
TEST(ConnectionOpen, AModeThatInsistsOnTlsRefusesAServerWithoutIt) {
    runtime::Runtime runtime;
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor refusing(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    records::ConnectionConfig config;
    config.host = "127.0.0.1";
    config.port = refusing.local_endpoint().port();
    config.user = "nobody";
    config.password = "secret";
    // All parameters are built before the server thread starts: a failed ASSERT returns from the
    // test, and leaving with an unjoined std::thread would end the program. The thread also takes
    // the number of connections to accept from this list.
    std::vector<std::pair<SslMode, ConnectParams>> attempts;
    for (const auto mode : {SslMode::Require, SslMode::VerifyFull}) {
        auto params = connect_params(config, "postgres", mode);
        ASSERT_TRUE(params.ok());
        attempts.emplace_back(mode, std::move(params).value());
    }
    std::thread server([&] {
        for (std::size_t each = 0; each < attempts.size(); ++each) {
            boost::asio::ip::tcp::socket peer(io);
            refusing.accept(peer);
            // The TLS request of the PostgreSQL protocol is exactly 8 bytes: a length and a
            // request code, 4 bytes each.
            std::array<char, 8> tls_request{};
            boost::asio::read(peer, boost::asio::buffer(tls_request));
            // A single "N" is the protocol's answer for a server that will not do TLS.
            boost::asio::write(peer, boost::asio::buffer("N", 1));
            boost::system::error_code closed;
            std::array<char, 512> rest{};
            // If the client hangs up, the read ends with an error. If it went on in plain text,
            // bytes would arrive and the error code would stay clear.
            peer.read_some(boost::asio::buffer(rest), closed);
            EXPECT_TRUE(closed) << "the client went on without TLS";
        }
    });
    // One connection at a time, in step with the thread's loop. Moving the parameters out leaves
    // the size of the list unchanged, which the thread keeps reading.
    for (auto &[mode, params] : attempts) {
        SCOPED_TRACE(sslmode_text(mode));
        auto connected = runtime::block_on(runtime, Connection::connect(std::move(params)));
        EXPECT_EQ(connected.message(),
                  "error occurred while attempting to establish a TLS connection: server does not support SSL, but "
                  "SSL was required");
    }
    // The thread uses the listener, the io_context and the list by reference, so it must end
    // before they go out of scope.
    server.join();
}

}  // namespace
}  // namespace morvex::db::pg_common

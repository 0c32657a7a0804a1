// The client layer against the real MariaDB: statements with catalog names bound as texts and the
// typed reads of their rows, a prepared statement that is never executed, the items of a response in
// the server's order, a session whose blocked call is abandoned while the pool goes on serving, and
// one whose server vanished from the network.
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "db/mysql_common/errors.hpp"
#include "db/mysql_common/pool.hpp"
#include "db/mysql_common/script_run.hpp"
#include "mysql/dead_peer_relay.hpp"
#include "mysql/mysql_fixture.hpp"
#include "records/json_write.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/race_with_token.hpp"

namespace morvex::db::mysql_common {
namespace {

using testing::MysqlServerTest;

TEST_F(MysqlServerTest, BoundTextsAndTypedReadsOfTheirRows) {
    prepare("CREATE TABLE t (id INT, u INT UNSIGNED, name VARCHAR(400), code VARBINARY(8), note TEXT)");
    const std::string awkward = "it's a \\ name";
    const std::string long_text(300, 'x');
    prepare("INSERT INTO t VALUES (-7, 4000000000, " + mysql_string_literal(awkward, Backslashes::escape) +
            ", 0x00ff, NULL), (2, 1, " + mysql_string_literal(long_text, Backslashes::escape) + ", NULL, 'n')");
    auto connection = open_connection(database_).value();

    auto rows = connection.query("SELECT id, u, name, code, note FROM t WHERE name = ? OR name = ? ORDER BY id",
                                 {awkward, long_text});
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ(rows->column_index("note"), 4u);
    EXPECT_EQ(rows->integer(0, 0), -7);
    EXPECT_EQ(rows->integer(0, 1), std::nullopt) << "unsigned columns are not read as signed";
    EXPECT_EQ(rows->unsigned_integer(0, 1), 4000000000u);
    EXPECT_EQ(rows->text(0, 2), awkward);
    EXPECT_EQ(rows->text(1, 2), long_text) << "a value longer than the first buffer is fetched whole";
    EXPECT_EQ(rows->text(0, 3), std::nullopt) << "binary columns are not texts";
    EXPECT_EQ(*rows->raw(0, 3), std::string("\x00\xff", 2));
    EXPECT_EQ(rows->text(0, 4), std::nullopt) << "NULL";
    EXPECT_EQ(rows->text(1, 4), "n");

    // The same reads from a plain query (no parameters).
    auto plain = connection.query("SELECT id, name FROM t ORDER BY id");
    ASSERT_TRUE(plain) << plain.error().message;
    EXPECT_EQ(plain->integer(1, 0), 2);
    EXPECT_EQ(plain->text(0, 1), awkward);

    auto miscounted = connection.query("SELECT id FROM t WHERE name = ?", {"a", "b"});
    ASSERT_FALSE(miscounted);
    EXPECT_EQ(miscounted.error().message, "error with configuration: the statement takes 1 parameters, 2 were given");
    auto refused = connection.query("SELECT missing FROM t WHERE name = ?", {"a"});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("error returned from database: 1054 (42S22): Unknown column"))
        << refused.error().message;
}

TEST_F(MysqlServerTest, PreparedColumnNamesNeverExecuteTheStatement) {
    prepare("CREATE TABLE t (a INT, b TEXT)");
    prepare("INSERT INTO t VALUES (1, 'one')");
    auto connection = open_connection(database_).value();
    EXPECT_EQ(connection.prepared_column_names("SELECT a, b AS bee FROM t WHERE a > 5").value(),
              (std::vector<std::string>{"a", "bee"}));
    EXPECT_EQ(connection.prepared_column_names("DELETE FROM t").value(), std::vector<std::string>{});
    EXPECT_EQ(value("SELECT COUNT(*) FROM t"), "1");
}

// Records a response as text lines.
class ResponseLines final : public ResponseReader {
public:
    void result_set(std::span<const ResultColumn> columns) override {
        std::string line = "set";
        for (const auto &column : columns) line += " " + column.name;
        lines.push_back(line);
    }
    void row(const RowCells &cells) override {
        std::string line = "row";
        for (std::size_t i = 0; i < cells.values.size(); ++i)
            line += " " + (cells.values[i] ? std::string(cells.values[i], cells.lengths[i]) : "NULL");
        lines.push_back(line);
    }
    void end_of_result(std::uint64_t affected_rows) override {
        lines.push_back("end " + std::to_string(affected_rows));
    }
    std::vector<std::string> lines;
};

TEST_F(MysqlServerTest, ResponsesArriveInServerOrderWithTheirAffectedRows) {
    prepare("CREATE TABLE t (a INT)");
    prepare(
        "CREATE PROCEDURE two_sets() BEGIN SELECT 1 AS x; INSERT INTO t VALUES (5), (6); SELECT a FROM t WHERE a > 99; "
        "SELECT a, NULL AS n FROM t ORDER BY a; END");
    auto connection = open_connection(database_).value();
    struct Case {
        const char *sql;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"INSERT INTO t VALUES (1), (2)", {"end 2"}},
        {"SELECT a FROM t ORDER BY a", {"set a", "row 1", "row 2", "end 0"}},
        {"UPDATE t SET a = a WHERE a = 1", {"end 1"}},  // found rows, not changed rows
        {"CALL two_sets()",
         {"set x", "row 1", "end 0", "set a", "end 0", "set a n", "row 1 NULL", "row 2 NULL", "row 5 NULL",
          "row 6 NULL", "end 0", "end 2"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        ResponseLines reader;
        auto read = connection.read_response(c.sql, reader);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(reader.lines, c.lines);
    }
    ResponseLines failing;
    EXPECT_FALSE(connection.read_response("SELECT nothing FROM t", failing));
    EXPECT_EQ(connection.query_value("SELECT 'still usable'").value(), "still usable");
}

TEST_F(MysqlServerTest, AnErrorAfterTheFirstRowsFailsTheCallWithTheServersText) {
    // The server sends the column definitions (and here a first row) before it meets the error; a
    // bound parameter makes it a prepared statement, whose rows are read by another path.
    prepare("CREATE TABLE t (a INT)");
    prepare("INSERT INTO t VALUES (1), (2), (3)");
    auto connection = open_connection(database_).value();
    const std::string many_rows = "SELECT a, (SELECT 1 FROM t WHERE a > 1) AS many FROM t";
    const struct {
        const char *label;
        std::function<Result<void>()> call;
    } cases[] = {
        {"execute", [&] { return connection.execute(many_rows + " ORDER BY a"); }},
        {"plain query",
         [&] {
             auto rows = connection.query(many_rows + " ORDER BY a");
             return rows ? runtime::ok() : Result<void>(std::move(rows).error());
         }},
        {"prepared query",
         [&] {
             auto rows = connection.query(many_rows + " WHERE a > ? ORDER BY a", {"0"});
             return rows ? runtime::ok() : Result<void>(std::move(rows).error());
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto failed = c.call();
        EXPECT_EQ(failed ? "succeeded" : failed.error().message,
                  "error returned from database: 1242 (21000): Subquery returns more than 1 row");
        EXPECT_EQ(connection.query_value("SELECT 'still usable'").value(), "still usable");
    }
}

TEST(MysqlClientError, AFailureWithoutAReasonSaysSoInsteadOfAnEmptyServerError) {
    const Handle untouched(mysql_init(nullptr));
    ASSERT_NE(untouched, nullptr);
    EXPECT_EQ(client_error(*untouched).message,
              "error communicating with database: the client library reported a failure without its reason");
}

TEST_F(MysqlServerTest, AnAbandonedCallReturnsAtOnceAndThePoolReplacesItsSession) {
    auto params = connect_params(config(), SslMode::Disabled).value();
    auto pool = run(Pool::connect(PoolFamily{params}, mysql_pool_settings));
    ASSERT_TRUE(pool) << pool.error().message;

    runtime::CancellationToken token;
    auto abandon_when_running = [&]() -> boost::asio::awaitable<std::optional<Result<void>>> {
        auto lease = co_await pool->acquire();
        auto session = std::move(lease).value();
        auto sleeping = session->run([](Connection &connection) { return connection.execute("SELECT SLEEP(30)"); });
        co_return co_await runtime::race_with_token(token, std::move(sleeping));
    };
    const auto started = std::chrono::steady_clock::now();
    // Other tests sleep the same way at the same time: only the pool's session, on the test's
    // database, counts.
    const auto pool_session_sleeps =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = 'SELECT SLEEP(30)' AND DB = " +
        mysql_string_literal(database_, Backslashes::escape);
    std::thread canceller([&] {
        for (int i = 0; i < 2000 && value(pool_session_sleeps) != "1"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        token.cancel();
    });
    auto outcome = run(abandon_when_running());
    canceller.join();
    // Either the race answered for the token, or the call itself came back first with the lost socket.
    if (outcome) {
        EXPECT_EQ(outcome->error().message,
                  "error communicating with database: Lost connection to server during query");
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "never waited for the sleep";

    // The broken session was closed, not kept: the next statements get a sound one.
    for (int i = 0; i < 5; ++i) {
        auto rows = run(query_on(*pool, "SELECT ?", {"next"}));
        ASSERT_TRUE(rows) << rows.error().message;
        EXPECT_EQ(*rows->raw(0, 0), "next");
    }
}

// A server that vanishes while a statement runs (the line cut, not closed): the keepalive probes
// notice it, the call answers with an error instead of waiting for ever, and the pool's only slot
// serves the next statement. A statement that merely runs longer than the probes take is not cut.
TEST_F(MysqlServerTest, AServerThatVanishesMidStatementEndsTheCallAndFreesItsPoolSlot) {
    using namespace std::chrono_literals;
    if (!morvex::testing::DeadPeerRelay::can_cut()) GTEST_SKIP() << "cutting a line silently needs CAP_NET_ADMIN";
    morvex::testing::DeadPeerRelay relay(server_.port);
    auto relayed = config();
    relayed.port = relay.port();
    auto params = connect_params(relayed, SslMode::Disabled).value();
    params.keepalive = {1s, 1s, 2};
    auto pool = run(Pool::connect(PoolFamily{params}, {1, 30s, 60s, 60s}));
    ASSERT_TRUE(pool) << pool.error().message;

    auto slept = run(execute_query(*pool, "", "SELECT SLEEP(4) AS slept"));
    ASSERT_TRUE(slept) << slept.error().message;
    ASSERT_FALSE(slept->rows.empty());
    EXPECT_EQ(records::json_of(slept->rows[0][0]), 0) << "a live server answers the probes";

    const std::string statement = fmt::format("SELECT SLEEP(600) AS cut_{}", ::getpid());
    runtime::CancellationToken token;  // frees the test from a run that never notices the cut
    auto running = std::async(std::launch::async,
                              [&] { return run(execute_script(*pool, "", statement, token, true)); });
    std::string session = "NULL";
    for (int i = 0; i < 2000 && session == "NULL"; ++i) {
        session = value("SELECT MAX(ID) FROM information_schema.PROCESSLIST WHERE INFO = '" + statement + "'");
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_NE(session, "NULL") << "never started";
    relay.cut();
    const bool answered = running.wait_for(90s) == std::future_status::ready;
    if (!answered) token.cancel();
    auto outcome = running.get();
    prepare("KILL " + session);  // the server still sleeps for a client it cannot reach
    ASSERT_TRUE(answered) << "no answer 90 seconds after the cut";
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "error communicating with database: Lost connection to server during query");

    auto next = run(query_on(*pool, "SELECT CONNECTION_ID()"));
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_NE(next->text(0, 0), session) << "the lost session was closed, and the slot opened another";
}

}  // namespace
}  // namespace morvex::db::mysql_common

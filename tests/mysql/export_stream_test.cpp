// Query exports against the real MariaDB through the drivers: what the reader receives, the
// refusals that come before a connection is taken, the transaction that is read-only (but on
// TiDB) and never committed, the connection closed afterwards, a second result set with rows, a
// reader that goes away, the database the export runs in, and a server that goes silent during a
// query or table export.
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/export_stream.hpp"
#include "db/stream.hpp"
#include "mysql/mysql_fixture.hpp"
#include "records/json_write.hpp"
#include "runtime/race_with_token.hpp"
#include "support/export_stream_run.hpp"

namespace morvex::db::mysql_common {
namespace {

namespace asio = boost::asio;
using db::testing::Exported;
using db::testing::stream_then_finish;
using testing::MysqlServerTest;

// The chunks a reader took, joined by blanks: a header by its names, a batch by its size (or as
// JSON when it holds at most three rows), the first end marker as "|" and a later one as "End".
class SeenChunks {
public:
    void take(const ExportChunk &chunk) {
        if (const auto *columns = std::get_if<ExportColumns>(&chunk)) {
            seen_.push_back(fmt::format("Columns({})", fmt::join(columns->names, ",")));
        } else if (const auto *batch = std::get_if<ExportRows>(&chunk)) {
            seen_.push_back(batch->rows.size() > 3 ? fmt::format("Rows({})", batch->rows.size())
                                                   : "Rows" + records::to_json_text(batch->rows));
        } else {
            seen_.push_back(marked_ ? "End" : "|");
            marked_ = true;
        }
    }
    std::string text() const { return fmt::format("{}", fmt::join(seen_, " ")); }

private:
    std::vector<std::string> seen_;
    bool marked_ = false;
};

std::string read_all(ExportChannel::Receiver receiver) {
    SeenChunks seen;
    while (auto chunk = receiver.receive()) seen.take(*chunk);
    return seen.text();
}

class ExportStreamTest : public MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        prepare("CREATE TABLE items (id INT PRIMARY KEY, name VARCHAR(10))");
        prepare("INSERT INTO items VALUES (1, 'a'), (2, 'b')");
    }

    struct Run {
        Result<void> outcome;
        std::uint64_t pushed = 0;
        std::string seen;
    };

    Run export_query(DatabaseDriver &driver, const std::string &sql, const std::string &database = "") {
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reader = std::async(std::launch::async, read_all, std::move(receiver));
        auto exported = run(stream_then_finish(driver, database, sql, std::move(sender)));
        return {std::move(exported.outcome), exported.pushed, reader.get()};
    }

    static const Pool &pool_of(DatabaseDriver &driver) { return dynamic_cast<MySqlFamilyDriver &>(driver).pool(); }

    // Whether the server still has a session of that id, asked until it has none (closing is
    // finished off the caller's path, so it may take a moment).
    bool session_gone(const std::string &id) {
        for (int attempt = 0; attempt < 2000; ++attempt) {
            if (value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id) == "0") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};

TEST_F(ExportStreamTest, TheReaderGetsTheHeaderAndBatchesOfEveryRow) {
    const struct {
        const char *sql;
        std::uint64_t pushed;
        const char *seen;   // before "|" the stream's own chunks, after it the caller's finish
        bool whole = true;  // false: the start of what the reader got (the server words the rows)
    } cases[] = {
        {"SELECT id FROM items WHERE id > 5", 0, "Columns(id) | End"},
        {"SELECT seq FROM seq_1_to_1000", 1000, "Columns(seq) Rows(1000) | End"},
        {"select seq from seq_1_to_2500", 2500, "Columns(seq) Rows(1000) Rows(1000) | Rows(500) End"},
        {"-- the items\nSELECT id, name FROM items ORDER BY id", 2, R"(Columns(id,name) | Rows[[1,"a"],[2,"b"]] End)"},
        {"/* the items */ DESC items", 2, "Columns(Field,Type,Null,Key,Default,Extra) | Rows[[", false},
        {"SHOW TABLES LIKE 'it%'", 1, R"(Columns(Tables_in_{} (it%)) | Rows[["items"]] End)"},
        {"VALUES (1, 'x'), (2, NULL)", 2, R"(Columns(1,x) | Rows[[1,"x"],[2,null]] End)"},
        {"WITH t AS (SELECT 0x01ff AS raw, 2.50 AS d, NULL AS n) SELECT * FROM t", 1,
         R"(Columns(raw,d,n) | Rows[["0x01ff",2.5,null]] End)"},
        {"EXPLAIN SELECT 1", 1, "Columns(id,select_type,table,type,possible_keys,key,key_len,ref,rows,Extra) | Rows[[",
         false},
    };
    auto driver = this->driver();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const auto exported = export_query(*driver, c.sql);
        ASSERT_TRUE(exported.outcome.ok()) << exported.outcome.message();
        EXPECT_EQ(exported.pushed, c.pushed);
        const std::string seen = fmt::format(fmt::runtime(c.seen), database_);
        if (c.whole) EXPECT_EQ(exported.seen, seen);
        else EXPECT_TRUE(exported.seen.starts_with(seen)) << exported.seen;
    }
}

// Every connection of the pool is lent out meanwhile: a refusal that took one would wait for it and
// answer the pool's time-out instead.
TEST_F(ExportStreamTest, RefusalsComeBeforeAConnectionIsTaken) {
    const std::string not_a_query =
        "Only a query (SELECT, WITH, ...) can be exported in full: the export runs the statement again, and running "
        "anything else again could repeat its changes.";
    const std::string not_single =
        "Only a single statement can be exported in full: the export runs the query again, and running the other "
        "statements again could repeat their changes. Run the query on its own, then export.";
    const struct {
        const char *sql;
        std::string message;
    } cases[] = {
        {"", "Query is empty"},
        {" \n\t", "Query is empty"},
        {"INSERT INTO items VALUES (3, 'c')", not_a_query},
        {"UPDATE items SET name = 'z'", not_a_query},
        {"DELETE FROM items", not_a_query},
        {"CALL anything()", not_a_query},
        {"SET @a = 1", not_a_query},
        {"SELECT * FROM items INTO OUTFILE '/no-such-directory/items.txt'", not_a_query},
        {"select name into dumpfile '/no-such-directory/name' from items limit 1", not_a_query},
        {"/*!SELECT*/ 1 /*!INTO OUTFILE '/no-such-directory/one'*/", not_a_query},
        {"SELECT 1; DELETE FROM items", not_single},
    };
    auto driver = this->driver();
    std::vector<PooledSession> held;
    for (int i = 0; i < 4; ++i) held.push_back(run(pool_of(*driver).acquire()).value());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const auto exported = export_query(*driver, c.sql);
        ASSERT_FALSE(exported.outcome);
        EXPECT_EQ(exported.outcome.message(), c.message);
        EXPECT_EQ(exported.seen, "");
    }
    EXPECT_EQ(value("SELECT COUNT(*) FROM items"), "2");
}

// The export's session is closed afterwards, so its open transaction and its default database
// reach no other operation; whatever the statement wrote ends uncommitted with it.
TEST_F(ExportStreamTest, RunsInATransactionNeverCommittedOnASessionClosedAfterwards) {
    prepare("CREATE TABLE victims (id INT)");
    prepare("CREATE FUNCTION bump() RETURNS INT MODIFIES SQL DATA BEGIN INSERT INTO victims VALUES (1); RETURN 1; END");
    const struct {
        records::DbType kind;
        const char *bump;  // what exporting a query that writes gives
    } cases[] = {
        {records::DbType::MariaDb,
         "error returned from database: 1792 (25006): Cannot execute statement in a READ ONLY transaction"},
        {records::DbType::MySql,
         "error returned from database: 1792 (25006): Cannot execute statement in a READ ONLY transaction"},
        {records::DbType::TiDb, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        auto driver = this->driver(c.kind);
        const auto exported = export_query(*driver, "SELECT CONNECTION_ID() AS id, @@in_transaction AS open");
        ASSERT_TRUE(exported.outcome.ok()) << exported.outcome.message();
        ASSERT_TRUE(exported.seen.starts_with("Columns(id,open) | Rows[[")) << exported.seen;
        const std::string id = exported.seen.substr(exported.seen.find("[[") + 2,
                                                    exported.seen.find(',', exported.seen.find("[[")) -
                                                        exported.seen.find("[[") - 2);
        EXPECT_TRUE(exported.seen.ends_with(",1]] End")) << exported.seen;
        EXPECT_TRUE(session_gone(id)) << "the export's session " << id << " was closed";
        auto next = run(query_on(pool_of(*driver), "SELECT CONNECTION_ID()"));
        ASSERT_TRUE(next) << next.error().message;
        EXPECT_NE(*next->raw(0, 0), id);

        const auto writing = export_query(*driver, "SELECT bump() AS b");
        if (*c.bump == '\0') {
            EXPECT_TRUE(writing.outcome.ok()) << writing.outcome.message();
            EXPECT_EQ(writing.seen, "Columns(b) | Rows[[1]] End");
        } else {
            ASSERT_FALSE(writing.outcome);
            EXPECT_EQ(writing.outcome.message(), c.bump);
        }
        EXPECT_EQ(value("SELECT COUNT(*) FROM victims"), "0");
    }
}

// Text behind an executable comment is code to the server: DDL there, or in a procedure it calls,
// commits implicitly and would run outside the read-only transaction.
TEST_F(ExportStreamTest, DdlBehindAnExecutableCommentChangesNothing) {
    prepare("CREATE PROCEDURE select_replacing_items() BEGIN CREATE OR REPLACE TABLE items AS SELECT 1 AS id; END");
    const std::string read_only =
        "error returned from database: 1792 (25006): Cannot execute statement in a READ ONLY transaction";
    const char *statements[] = {
        "/*!CREATE OR REPLACE TABLE items AS */ SELECT 42 AS only_column",
        "/*M!CREATE TABLE made AS */ SELECT 1 AS a",
        "/*!CALL*/ select_replacing_items()",
    };
    for (const auto kind : {records::DbType::MariaDb, records::DbType::MySql}) {
        auto driver = this->driver(kind);
        for (const char *sql : statements) {
            SCOPED_TRACE(sql);
            const auto exported = export_query(*driver, sql);
            ASSERT_FALSE(exported.outcome);
            EXPECT_EQ(exported.outcome.message(), read_only);
            EXPECT_EQ(value("SELECT GROUP_CONCAT(CONCAT(id, name) ORDER BY id) FROM items"), "1a,2b");
            EXPECT_EQ(value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                            "TABLE_NAME = 'made'"),
                      "0");
        }
    }
}

// A procedure behind an executable comment (the text after it begins SELECT...) may end the
// transaction itself: its session is closed all the same.
TEST_F(ExportStreamTest, ASessionWhoseTransactionEndedEarlyIsClosedToo) {
    prepare("CREATE PROCEDURE select_after_commit() BEGIN COMMIT; SELECT CONNECTION_ID() AS id; END");
    auto driver = this->driver();
    auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
    auto exported = run(stream_then_finish(*driver, "", "/*!CALL*/ select_after_commit()", std::move(sender)));
    ASSERT_TRUE(exported.outcome.ok()) << exported.outcome.message();
    std::int64_t id = 0;
    while (auto chunk = receiver.receive()) {
        if (const auto *batch = std::get_if<ExportRows>(&*chunk)) id = batch->rows[0][0].integer();
    }
    EXPECT_TRUE(session_gone(std::to_string(id))) << "the export's session " << id << " was closed";
}

// An executable comment passes the keyword test (the text after it begins SELECT...), so a
// procedure's result sets can reach the sink: only one with rows is taken.
TEST_F(ExportStreamTest, OnlyOneResultSetWithRowsIsExported) {
    prepare("CREATE PROCEDURE select_two_sets() BEGIN SELECT seq FROM seq_1_to_1500; SELECT 'second' AS s; END");
    prepare("CREATE PROCEDURE select_empty_first() BEGIN SELECT id FROM items WHERE id > 5; SELECT 'only' AS s; END");
    auto driver = this->driver();

    const auto two = export_query(*driver, "/*!CALL*/ select_two_sets()");
    ASSERT_FALSE(two.outcome);
    EXPECT_EQ(
        two.outcome.message(),
        "The query returned more than one result set; only a query with a single result can be exported in full.");
    EXPECT_EQ(two.pushed, 1500u) << "every row of the first set went to the sink";
    EXPECT_EQ(two.seen, "Columns(seq) Rows(1000)");

    const auto one = export_query(*driver, "/*!CALL*/ select_empty_first()");
    ASSERT_TRUE(one.outcome.ok()) << one.outcome.message();
    EXPECT_EQ(one.seen, R"(Columns(s) | Rows[["only"]] End)");
}

TEST_F(ExportStreamTest, AReaderThatGoesStopsTheExportAndItsSession) {
    auto driver = this->driver();
    auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
    auto producer = std::async(std::launch::async, [this, &driver, sender = std::move(sender)]() mutable {
        return run(stream_then_finish(*driver, "", "SELECT CONNECTION_ID() AS id, seq FROM seq_1_to_5000000",
                                      std::move(sender)));
    });
    SeenChunks seen;
    seen.take(receiver.receive().value());
    const auto batch = receiver.receive().value();
    seen.take(batch);
    receiver.close();
    const auto exported = producer.get();
    ASSERT_FALSE(exported.outcome);
    EXPECT_EQ(exported.outcome.message(), "The export was stopped.");
    EXPECT_EQ(seen.text(), "Columns(id,seq) Rows(1000)");
    EXPECT_LT(exported.pushed, 5000000u);
    const auto id = std::get<ExportRows>(batch).rows[0][0].integer();
    EXPECT_TRUE(session_gone(std::to_string(id))) << "the export's session " << id << " was closed";
}

TEST_F(ExportStreamTest, RunsInTheNamedDatabaseOrTheConnectionsOwn) {
    const std::string odd = database_.substr(0, 50) + "`x";
    prepare("CREATE DATABASE " + quote_mysql_ident(odd));
    const struct {
        std::string database;
        std::string seen;  // or the error
    } cases[] = {
        {"", database_},
        {" \t", database_},
        {odd, odd},
        {"no_such_database_here",
         "error returned from database: 1049 (42000): Unknown database 'no_such_database_here'"},
    };
    auto driver = this->driver();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.database);
        const auto exported = export_query(*driver, "SELECT DATABASE() AS d", c.database);
        if (exported.outcome) EXPECT_EQ(exported.seen, R"(Columns(d) | Rows[[")" + c.seen + R"("]] End)");
        else EXPECT_EQ(exported.outcome.message(), c.seen);
    }
    prepare("DROP DATABASE " + quote_mysql_ident(odd));
}

// A server that stops answering mid-export (a stalled server, whose host still acknowledges every
// packet) ends the stream of a query and of a table once it has sent nothing for the silence limit;
// SLEEP stands for the stall, since the client sees the same silence. A reader slower than the
// limit is no silence of the server's. However the export ends (all rows, the server's error,
// silence, a cancelled export, one cancelled while the server waits to write into the full window of
// a slow reader), its session is closed.
TEST_F(ExportStreamTest, AServerSilentForTheLimitEndsTheExportAndEveryEndClosesItsSession) {
    prepare("CREATE TABLE many (id INT PRIMARY KEY, note VARCHAR(20))");
    prepare("INSERT INTO many SELECT seq, CONCAT('row ', seq) FROM seq_1_to_100000");
    auto driver = this->driver();
    const Pool &pool = pool_of(*driver);
    auto columns = run(driver->list_columns(database_, database_, "many"));
    ASSERT_TRUE(columns.ok()) << columns.message();
    const auto table_request = [&](std::optional<std::string> filter) {
        return TableRowsRequest{.database = database_,
                                .schema = database_,
                                .table = "many",
                                .columns = *columns,
                                .sort = {{"id", records::SortDirection::Asc}},
                                .filter = std::move(filter),
                                .limit = std::nullopt,
                                .header = {{"id", "note"}, {}}};
    };
    const TableRowsRequest whole_table = table_request(std::nullopt);
    const TableRowsRequest stalling_table = table_request("IF(id = 3000, SLEEP(4), 0) = 0");
    const std::chrono::seconds limit(1);
    const std::string silent = "error communicating with database: the server sent nothing for 1s";
    using Produce = std::function<asio::awaitable<Result<void>>(ExportSink &)>;
    // Over TLS the client words the time-out as a TLS failure.
    auto tls_config = config(records::DbType::MariaDb, "");
    tls_config.port = server_.tls_port;
    auto tls_params = connect_params(tls_config, SslMode::Required);
    ASSERT_TRUE(tls_params) << tls_params.error().message;
    auto tls_pool = run(Pool::connect(PoolFamily{std::move(tls_params).value()}, mysql_pool_settings));
    ASSERT_TRUE(tls_pool) << tls_pool.error().message;
    const auto query_on = [limit](const Pool &pool, const char *sql) -> Produce {
        return [&pool, limit, sql](ExportSink &sink) { return stream_query(pool, "", sql, sink, true, limit); };
    };
    const auto query = [&](const char *sql) { return query_on(pool, sql); };
    const auto table = [&pool, limit](const TableRowsRequest &request) -> Produce {
        return [&pool, limit, &request](ExportSink &sink) { return stream_table(pool, request, sink, true, limit); };
    };
    const struct {
        const char *label;
        Produce produce;
        std::chrono::milliseconds reader_pause;
        bool cancel_after_first_rows;
        std::string expected;  // the producer's error, "ok", or "cancelled"
    } cases[] = {
        {"a query silent before its first row", query("SELECT SLEEP(4)"), {}, false, silent},
        {"a query silent over TLS", query_on(*tls_pool, "SELECT SLEEP(4)"), {}, false, silent},
        {"a query silent after some rows",
         query("SELECT seq, IF(seq = 3000, SLEEP(4), 0) AS s FROM seq_1_to_5000"),
         {},
         false,
         silent},
        {"a table silent after some rows", table(stalling_table), {}, false, silent},
        {"a slow reader of a query", query("SELECT seq FROM seq_1_to_200000"), std::chrono::milliseconds(1500), false,
         "ok"},
        {"a slow reader of a table", table(whole_table), std::chrono::milliseconds(1500), false, "ok"},
        {"the server's error",
         query("SELECT seq, IF(seq = 3000, (SELECT 1 UNION SELECT 2), 0) FROM seq_1_to_5000"),
         {},
         false,
         "error returned from database: 1242 (21000): Subquery returns more than 1 row"},
        {"a cancelled query", query("SELECT seq FROM seq_1_to_5000000"), {}, true, "cancelled"},
        {"a cancelled query read slowly", query("SELECT seq FROM seq_1_to_5000000"), std::chrono::milliseconds(1500),
         true, "cancelled"},
        {"a cancelled table", table(whole_table), {}, true, "cancelled"},
    };
    const std::string sessions_here =
        "SELECT GROUP_CONCAT(ID ORDER BY ID) FROM information_schema.PROCESSLIST WHERE DB = " +
        mysql_string_literal(database_, Backslashes::escape);
    const std::string before = value(sessions_here);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        runtime::CancellationToken stop;
        auto [sender, receiver] = ExportChannel::open(export_channel_capacity);
        auto reader = std::async(std::launch::async, [&c, &stop, receiver = std::move(receiver)]() mutable {
            std::this_thread::sleep_for(c.reader_pause);
            std::uint64_t rows = 0;
            while (auto chunk = receiver.receive()) {
                if (const auto *batch = std::get_if<ExportRows>(&*chunk)) rows += batch->rows.size();
                if (rows > 0 && c.cancel_after_first_rows) stop.cancel();
            }
            return rows;
        });
        auto produce = [&c, &stop](ExportChannel::Sender sender) -> asio::awaitable<std::string> {
            ExportSink sink(std::move(sender));
            auto producing = runtime::race_with_token(stop, c.produce(sink));
            auto produced = co_await std::move(producing);
            // The call may come back first, with the socket the cancel shut down.
            if (stop.is_cancelled()) co_return "cancelled";
            co_return produced->ok() ? std::string("ok") : produced->message();
        };
        EXPECT_EQ(run(produce(std::move(sender))), c.expected);
        const auto rows = reader.get();
        if (c.expected == "ok") {
            EXPECT_GE(rows, 100000u);
        }
        // What the server still runs for a session the export left (a sleep) is stopped, so only a
        // session still open stays.
        const auto sleeping = admin_->query("SELECT ID FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                                            "'%SLEEP(4)%' AND ID <> CONNECTION_ID() AND DB = " +
                                            mysql_string_literal(database_, Backslashes::escape));
        ASSERT_TRUE(sleeping) << sleeping.error().message;
        for (const auto &row : sleeping->values) (void)admin_->execute("KILL QUERY " + row[0].value_or("0"));
        std::string now = value(sessions_here);
        for (int attempt = 0; attempt < 2000 && now != before; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            now = value(sessions_here);
        }
        EXPECT_EQ(now, before) << "the export's session was closed";
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common

// The client against the real Cassandra test server: password authentication and the server's own
// wording when it refuses, every CQL type read back from a table (vectors and durations arrive as
// the server's class names), paging with the paging state, preparation, USE, and server errors.
// Skips when the server's variables are unset (by hand), fails without them under the test command.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "cassandra/described.hpp"
#include "db/cassandra/cql/session.hpp"
#include "db/cassandra/driver.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::cassandra::cql {
namespace {

using testing::cql::describe;

// Shared by the tests in this file, and its tables stay on the server between tests and runs, so a
// test that depends on a table's exact contents or columns drops and recreates it first. Being a
// plain char pointer, it needs a std::string on one side before + can join it to a literal.
constexpr const char *keyspace = "morvex_cql_client";

// Only the text is filled in and the other fields keep their defaults. The paging test sets
// page_size and paging_state itself.
Statement statement(std::string text) {
    Statement built;
    built.text = std::move(text);
    return built;
}

// Each test gets a new fixture and so its own session, which keeps a USE in one test from reaching
// another. The helpers come in two strengths: connect and query hand back the Result so a refusal
// can be examined, while run records a failure by itself.
class CqlRealServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        MORVEX_REQUIRE_CASSANDRA_SERVER();
        // Has to follow the macro above, since the optional is dereferenced unchecked, and precede
        // options(), which reads the host and port from server_.
        server_ = *testing::cassandra_server();
        auto opened = connect(options(Credentials{server_.user, server_.password}));
        // A fatal failure here makes GoogleTest skip the test body, so tests can use session_
        // without checking it for null.
        ASSERT_TRUE(opened) << opened.message();
        session_ = std::move(opened).value();
        run(std::string("CREATE KEYSPACE IF NOT EXISTS ") + keyspace +
            " WITH replication = {'class': 'SimpleStrategy', 'replication_factor': 1}");
    }

    // Passing std::nullopt leaves the session without credentials, which is how the anonymous
    // refusal is provoked.
    SessionOptions options(std::optional<Credentials> credentials) const {
        SessionOptions options;
        records::ConnectionConfig saved;
        saved.host = server_.host;
        saved.port = server_.port;
        options.contact_point = contact_point_text(saved);
        options.credentials = std::move(credentials);
        // Schema changes on a fresh node can take a while.
        options.request_timeout = std::chrono::seconds(60);
        return options;
    }

    Result<std::shared_ptr<CqlSession>> connect(SessionOptions with) {
        return runtime::block_on(runtime_, CqlSession::connect(std::move(with)));
    }

    Result<CqlResult> query(Statement sent) { return runtime::block_on(runtime_, session_->query(std::move(sent))); }

    // A statement that must succeed.
    CqlResult run(const std::string &text) {
        auto result = query(statement(text));
        // ASSERT_TRUE can't be used here because it returns void from the function. The failure is
        // recorded and an empty VoidResult goes back instead, so callers that read rows check
        // rows() for null first.
        EXPECT_TRUE(result) << text << ": " << result.message();
        return result ? std::move(result).value() : CqlResult(VoidResult{});
    }

    runtime::Runtime runtime_;
    testing::CassandraServer server_;
    // Declared after runtime_ so that it is destroyed first: members go in reverse order, and the
    // session's work runs on that runtime.
    std::shared_ptr<CqlSession> session_;
};

TEST_F(CqlRealServerTest, ReadsTheLocalNode) {
    const auto local = run("SELECT release_version, now() FROM system.local");
    const Rows *rows = local.rows();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->row_count(), 1u);
    EXPECT_EQ(describe(rows->columns()[0].type), "varchar");
    EXPECT_EQ(describe(rows->columns()[1].type), "timeuuid");
    const auto row = rows->decode_row(0);
    ASSERT_TRUE(row) << row.message();
    // rfind with position 0 can match only at the start, so 0 means the cell begins with "text ".
    // The version after it depends on the server and is left open.
    EXPECT_EQ(describe((*row)[0]).rfind("text ", 0), 0u);
}

TEST_F(CqlRealServerTest, RefusedAuthenticationKeepsTheServersWording) {
    // Only the password is altered, so the refusal names the real user. The full comparison below
    // also fails if the client adds words of its own to the server's message.
    const auto wrong = connect(options(Credentials{server_.user, server_.password + "-wrong"}));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.message(), "Provided username " + server_.user + " and/or password are incorrect");
    const auto anonymous = connect(options(std::nullopt));
    ASSERT_FALSE(anonymous);
    EXPECT_NE(anonymous.message().find("requires authentication"), std::string::npos) << anonymous.message();
}

TEST_F(CqlRealServerTest, EveryTypeIsReadBack) {
    // The table goes before the type because Cassandra refuses to drop a type that a table still
    // uses. Creation runs the other way round for the same reason.
    run(std::string("DROP TABLE IF EXISTS ") + keyspace + ".every_type");
    run(std::string("DROP TYPE IF EXISTS ") + keyspace + ".address");
    run(std::string("CREATE TYPE ") + keyspace + ".address (street text, zip int)");
    run(std::string("CREATE TABLE ") + keyspace +
        ".every_type (k int PRIMARY KEY, a ascii, b bigint, bl blob, bo boolean, d date, de decimal, dbl double, "
        "du duration, f float, i inet, n int, s smallint, t text, ti time, ts timestamp, tu timeuuid, ty tinyint, "
        "u uuid, v varint, l list<int>, st set<text>, m map<text, int>, tp tuple<int, text>, ad frozen<address>, "
        "ve vector<float, 3>, vt vector<text, 2>, vs vector<smallint, 2>, vd vector<date, 1>, vti vector<time, 1>, "
        "nothing int)");
    // Several values are picked to expose a lossy or narrow decode: 9007199254740993 is 2^53 + 1,
    // which a double can't hold, 300 doesn't fit in one byte, and 'héllo' has a two-byte
    // character. The column "nothing" is left out so that it reads back as null.
    run(std::string("INSERT INTO ") + keyspace +
        ".every_type (k, a, b, bl, bo, d, de, dbl, du, f, i, n, s, t, ti, ts, tu, ty, u, v, l, st, m, tp, ad, ve, vt, "
        "vs, vd, vti) VALUES (1, 'abc', 9007199254740993, 0x00ff, true, '1970-01-02', 123.45, 1.5, 1y2mo3d1h2m3s, 1.5, "
        "'127.0.0.1', -5, 300, 'héllo', '01:02:03.5', '2023-11-14 22:13:20.123+0000', "
        "d2177dd0-eaa2-11e5-a7df-0800200c9a66, -1, 550e8400-e29b-41d4-a716-446655440000, 128, [1, 2], {'a', 'b'}, "
        "{'a': 1}, (1, 'x'), {street: 'Main', zip: 12345}, [1.0, 2.0, 3.0], ['a', 'bc'], [1, 2], ['1970-01-02'], "
        "['01:02:03.5'])");
    auto result = run(std::string("SELECT * FROM ") + keyspace + ".every_type WHERE k = 1");
    const Rows *rows = result.rows();
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->row_count(), 1u);
    const auto row = rows->decode_row(0);
    ASSERT_TRUE(row) << row.message();
    // Keyed by column name, so the comparison doesn't depend on the order in which SELECT *
    // returns the columns, and a missing or extra column still fails it.
    std::map<std::string, std::string> cells;
    std::map<std::string, std::string> types;
    for (std::size_t i = 0; i < rows->columns().size(); ++i) {
        cells[rows->columns()[i].name] = describe((*row)[i]);
        types[rows->columns()[i].name] = describe(rows->columns()[i].type);
    }
    // Dates count days with the epoch at 2^31, so 1970-01-02 is 2147483648 + 1. The decimal 123.45
    // is the unscaled 12345, hex 3039, with scale 2. The duration keeps months, days and
    // nanoseconds apart: 1y2mo is 14 months, and 1h2m3s is 3723 seconds, or 3723000000000 ns. The
    // varint 128 needs a leading 00 byte, since 80 alone would mean -128.
    const std::map<std::string, std::string> expected = {
        {"k", "int 1"},
        {"a", "ascii abc"},
        {"b", "bigint 9007199254740993"},
        {"bl", "blob 00ff"},
        {"bo", "boolean true"},
        {"d", "date 2147483649"},
        {"de", "decimal 3039 scale 2"},
        {"dbl", "double 1.5"},
        {"du", "duration 14 3 3723000000000"},
        {"f", "float 1.5"},
        {"i", "inet 7f000001"},
        {"n", "int -5"},
        {"s", "smallint 300"},
        {"t", "text héllo"},
        {"ti", "time 3723500000000"},
        {"ts", "timestamp 1700000000123"},
        {"tu", "timeuuid d2177dd0eaa211e5a7df0800200c9a66"},
        {"ty", "tinyint -1"},
        {"u", "uuid 550e8400e29b41d4a716446655440000"},
        {"v", "varint 0080"},
        {"l", "list[int 1, int 2]"},
        {"st", "set[text a, text b]"},
        {"m", "map{text a: int 1}"},
        {"tp", "tuple(int 1, text x)"},
        {"ad", std::string("udt ") + keyspace + ".address{street: text Main, zip: int 12345}"},
        {"ve", "vector[float 1, float 2, float 3]"},
        {"vt", "vector[text a, text bc]"},
        {"vs", "vector[smallint 1, smallint 2]"},
        {"vd", "vector[date 2147483649]"},
        {"vti", "vector[time 3723500000000]"},
        {"nothing", "null"},
    };
    EXPECT_EQ(cells, expected);
    EXPECT_EQ(types["du"], "duration");
    EXPECT_EQ(types["ve"], "vector<float, 3>");
    EXPECT_EQ(types["vt"], "vector<varchar, 2>");
    EXPECT_EQ(types["ad"], std::string("udt ") + keyspace + ".address{street: varchar, zip: int}");

    // Counters get a table of their own because Cassandra doesn't let them share one with ordinary
    // non-key columns. They are written by UPDATE, not INSERT, and start from zero, so the fresh
    // table makes c + 5 read back as exactly 5.
    run(std::string("DROP TABLE IF EXISTS ") + keyspace + ".counts");
    run(std::string("CREATE TABLE ") + keyspace + ".counts (k int PRIMARY KEY, c counter)");
    run(std::string("UPDATE ") + keyspace + ".counts SET c = c + 5 WHERE k = 1");
    auto counted = run(std::string("SELECT c FROM ") + keyspace + ".counts WHERE k = 1");
    ASSERT_NE(counted.rows(), nullptr);
    EXPECT_EQ(describe(counted.rows()->decode_row(0).value()[0]), "counter 5");
}

TEST_F(CqlRealServerTest, PagesContinueWithThePagingState) {
    run(std::string("DROP TABLE IF EXISTS ") + keyspace + ".pages");
    run(std::string("CREATE TABLE ") + keyspace + ".pages (k int PRIMARY KEY)");
    for (int k = 0; k < 25; ++k)
        run(std::string("INSERT INTO ") + keyspace + ".pages (k) VALUES (" + std::to_string(k) + ")");

    Statement page = statement(std::string("SELECT k FROM ") + keyspace + ".pages");
    page.page_size = 10;
    std::vector<std::size_t> sizes;
    // Rows come back in the order of the partition key's token, not of k, so the test collects
    // distinct values instead of comparing a sequence.
    std::set<std::string> seen;
    for (;;) {
        auto result = query(page);
        ASSERT_TRUE(result) << result.message();
        auto rows = std::move(result).value().into_rows();
        ASSERT_TRUE(rows) << rows.message();
        sizes.push_back(rows->row_count());
        for (std::size_t i = 0; i < rows->row_count(); ++i) seen.insert(describe(rows->decode_row(i).value()[0]));
        if (!rows->has_more_pages()) break;
        ASSERT_TRUE(rows->paging_state());
        // The same statement is sent again with the state from the page just read. With 25 rows
        // and a page size of 10, that gives pages of 10, 10 and 5.
        page.paging_state = rows->paging_state();
        // Bounds the loop: if the paging state were ignored, the first page would come back for
        // ever.
        ASSERT_LT(sizes.size(), 10u);
    }
    EXPECT_EQ(seen.size(), 25u);
    EXPECT_EQ(sizes.front(), 10u);

    // With no page size set, the whole table is expected in a single page.
    Statement unpaged = statement(std::string("SELECT k FROM ") + keyspace + ".pages");
    auto all = query(unpaged);
    ASSERT_TRUE(all) << all.message();
    EXPECT_EQ(all->rows()->row_count(), 25u);
    EXPECT_FALSE(all->rows()->has_more_pages());
}

TEST_F(CqlRealServerTest, PreparationChecksNamesWithoutRunning) {
    run(std::string("CREATE TABLE IF NOT EXISTS ") + keyspace + ".prepared (k int PRIMARY KEY, v text)");
    const auto prepared = runtime::block_on(
        runtime_, session_->prepare(std::string("SELECT v FROM ") + keyspace + ".prepared WHERE k = ?"));
    ASSERT_TRUE(prepared) << prepared.message();
    ASSERT_EQ(prepared->bind_markers.size(), 1u);
    // The marker is a bare ?, so its name comes from the column it is compared with.
    EXPECT_EQ(prepared->bind_markers[0].name, "k");
    EXPECT_EQ(prepared->result_columns.at(0).name, "v");

    // The statement is never executed, so the error has to come from preparation itself.
    const auto unknown = runtime::block_on(
        runtime_, session_->prepare(std::string("SELECT v FROM ") + keyspace + ".no_such_table"));
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.message().find("no_such_table"), std::string::npos) << unknown.message();
}

TEST_F(CqlRealServerTest, UseAppliesToLaterStatementsAndErrorsAreTheServers) {
    run(std::string("CREATE TABLE IF NOT EXISTS ") + keyspace + ".used (k int PRIMARY KEY)");
    const auto used = run(std::string("USE ") + keyspace);
    ASSERT_TRUE(std::holds_alternative<SetKeyspaceResult>(used.body()));
    EXPECT_EQ(std::get<SetKeyspaceResult>(used.body()).keyspace, keyspace);
    // The table name carries no keyspace, so this succeeds only if the session kept the one set by
    // USE.
    EXPECT_NE(run("SELECT k FROM used").rows(), nullptr);

    const auto syntax = query(statement("SELEC nothing"));
    ASSERT_FALSE(syntax);
    // The parser's wording is left open and only has to be present. The unknown table below must
    // be named in its error, and its system prefix keeps the earlier USE out of the lookup.
    EXPECT_FALSE(syntax.message().empty());
    const auto unknown = query(statement("SELECT * FROM system.no_such_table"));
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.message().find("no_such_table"), std::string::npos) << unknown.message();
}

}  // namespace
}  // namespace morvex::db::cassandra::cql

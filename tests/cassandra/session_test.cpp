// The session against the scripted peer: the start-up exchange and password authentication, what a
// query carries on the wire, many requests on one connection at once, requests whose caller gave
// up (time-out, cancellation) and their late answers, connections that end under waiting requests,
// the connect time-out, reconnecting on the next request, and the keyspace set again on it.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "cassandra/cql_peer.hpp"
#include "cassandra/described.hpp"
#include "cassandra/wire_bytes.hpp"
#include "db/cassandra/cql/session.hpp"
#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/race_with_token.hpp"
#include "runtime/runtime.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace morvex::db::cassandra::cql {
namespace {

namespace asio = boost::asio;
namespace peer = testing::cql;
using namespace std::chrono_literals;
using peer::CqlPeer;
using peer::Reply;

// Request opcodes as the peer records them. A connection that needs a password sends them in the
// order OPTIONS, STARTUP, AUTH_RESPONSE.
constexpr std::uint8_t options_opcode = 0x05;
constexpr std::uint8_t startup_opcode = 0x01;
constexpr std::uint8_t auth_response_opcode = 0x0F;

// Sets the text and nothing else, so values, page size and paging state keep their defaults; the
// start-up test relies on that when it expects flags of 0.
Statement statement(std::string text) {
    Statement built;
    built.text = std::move(text);
    return built;
}

// Rows of one int column named `column`.
Reply int_rows(const std::string &column, std::initializer_list<std::int32_t> values) {
    std::vector<std::vector<peer::Cell>> rows;
    // Each value becomes a row of its own with a single cell, so {1, 2} gives two rows and not two
    // columns.
    for (const std::int32_t value : values) rows.push_back({peer::WireBytes().i32(value).done()});
    // 0x0009 is the protocol's type code for int, which is why rows_text prints these cells as
    // "int 1".
    return Reply::result(peer::rows_result({{column, peer::option(0x0009)}}, rows));
}

// "column: value, value" of a rows result.
std::string rows_text(const Result<CqlResult> &result) {
    // An error and a result without rows come back as text too, so a failed comparison shows what
    // arrived instead of rows.
    if (!result) return "error: " + result.message();
    const Rows *rows = result->rows();
    if (!rows) return "not rows";
    // Looks at the first column alone, which is enough for the results int_rows builds. Each row
    // adds a space and its described value: column id with rows 1 and 2 reads "id: int 1 int 2",
    // and no rows at all leave "id:".
    std::string text = rows->columns().empty() ? "" : rows->columns()[0].name + ":";
    for (std::size_t i = 0; i < rows->row_count(); ++i) text += " " + peer::describe(rows->decode_row(i).value()[0]);
    return text;
}

// Gives each test a runtime and blocking wrappers around the session's coroutines. connect and
// query wait for the outcome; start hands back a future, for tests that need a request still open
// while they do something else.
class CqlSessionTest : public ::testing::Test {
protected:
    // Ten seconds is far more than a loopback exchange needs, so a time-out shows up just in the
    // tests that lower one of the two limits to 300 milliseconds.
    static SessionOptions options_for(const CqlPeer &node) {
        SessionOptions options;
        options.contact_point = node.contact_point();
        options.connect_timeout = 10s;
        options.request_timeout = 10s;
        return options;
    }

    Result<std::shared_ptr<CqlSession>> connect(SessionOptions options) {
        return runtime::block_on(runtime_, CqlSession::connect(std::move(options)));
    }

    // Opens a session that is expected to succeed. A fatal ASSERT cannot be used in a function
    // that returns a value, so a failure is recorded and null returned; callers must check the
    // pointer before they dereference it.
    std::shared_ptr<CqlSession> connected(const CqlPeer &node) {
        auto session = connect(options_for(node));
        EXPECT_TRUE(session) << session.message();
        return session ? std::move(session).value() : nullptr;
    }

    Result<CqlResult> query(CqlSession &session, Statement sent) {
        return runtime::block_on(runtime_, session.query(std::move(sent)));
    }

    Result<CqlResult> query(CqlSession &session, std::string text) {
        return query(session, statement(std::move(text)));
    }

    // Runs the query without waiting for it.
    std::future<std::optional<Result<CqlResult>>> start(CqlSession &session, std::string text) {
        // The future holds an optional around the Result, so callers unwrap twice: `*slow.get()`
        // is the Result, and `first.get()->message()` reaches its error text.
        return asio::co_spawn(runtime_.executor(),
                              runtime::detail::as_optional(session.query(statement(std::move(text)))),
                              asio::use_future);
    }

    // Matches the whole text on any connection. It takes the records as an argument so that it can
    // serve as the condition given to CqlPeer::wait_for.
    static bool saw_query(const std::vector<peer::ConnectionRecord> &connections, const std::string &text) {
        for (const auto &connection : connections)
            for (const auto &query : connection.queries)
                if (query.text == text) return true;
        return false;
    }

    // Returns the stream id of the first query with this text, in connection order. For a text
    // sent more than once, call it before the repeat if the answer has to be unambiguous.
    static std::int16_t stream_of(const CqlPeer &node, const std::string &text) {
        for (const auto &connection : node.connections())
            for (const auto &query : connection.queries)
                if (query.text == text) return query.stream;
        // Marks the test failed but lets it go on, so a value must still be returned; -1 is no id
        // a client request uses.
        ADD_FAILURE() << "the peer never saw " << text;
        return -1;
    }

    // A fixture member, so it outlives the sessions and futures that are local to a test body.
    runtime::Runtime runtime_;
};

TEST_F(CqlSessionTest, StartUpAsksForOptionsThenCql3WithoutCompression) {
    CqlPeer node;
    auto session = connected(node);
    ASSERT_TRUE(session);
    // Needed for the checks below: this query is the third opcode, 0x07, and the one entry in the
    // connection's query list.
    ASSERT_TRUE(query(*session, "SELECT now() FROM system.local"));
    const auto connections = node.connections();
    ASSERT_EQ(connections.size(), 1u);
    // Comparing the whole list also proves that nothing else was sent in between, such as an
    // authentication answer the peer did not ask for.
    EXPECT_EQ(connections[0].opcodes, (std::vector<std::uint8_t>{options_opcode, startup_opcode, 0x07}));
    // The whole map is compared, so a COMPRESSION entry, or any other extra option, would fail
    // here.
    EXPECT_EQ(connections[0].startup, (std::map<std::string, std::string>{{"CQL_VERSION", "3.0.0"}}));
    const auto &sent = connections[0].queries.at(0);
    EXPECT_EQ(sent.consistency, 0x000A) << "LOCAL_ONE";
    EXPECT_EQ(sent.flags, 0) << "unpaged, no values";
}

TEST_F(CqlSessionTest, PasswordAuthentication) {
    // Giving the peer a user makes it demand authentication during start-up.
    CqlPeer node({.user = "cassandra", .password = "s3cret"});
    struct Case {
        const char *label;
        std::optional<Credentials> credentials;
        std::string expected;  // empty: the session opens
    };
    // The order matters: each case opens one connection, so connections[0] below belongs to the
    // right password and connections[2] to the missing user name.
    const Case cases[] = {
        {"the right password", Credentials{"cassandra", "s3cret"}, ""},
        {"a wrong password", Credentials{"cassandra", "wrong"},
         "Provided username cassandra and/or password are incorrect"},
        {"no user name", std::nullopt,
         "The Cassandra server at " + node.contact_point() +
             " requires authentication (org.apache.cassandra.auth.PasswordAuthenticator), but no user name was given"},
    };
    for (const Case &c : cases) {
        SessionOptions options = options_for(node);
        options.credentials = c.credentials;
        const auto session = connect(options);
        if (c.expected.empty()) {
            // With accepted credentials the session opens; the message is printed just when it
            // does not.
            EXPECT_TRUE(session) << c.label << ": " << session.message();
        } else {
            ASSERT_FALSE(session) << c.label;
            EXPECT_EQ(session.message(), c.expected) << c.label;
        }
    }
    const auto connections = node.connections();
    ASSERT_EQ(connections.size(), 3u);
    // The list ends with the authentication answer because no query is sent in this test.
    EXPECT_EQ(connections[0].opcodes,
              (std::vector<std::uint8_t>{options_opcode, startup_opcode, auth_response_opcode}));
    EXPECT_EQ(connections[0].user, "cassandra");
    EXPECT_FALSE(connections[2].user) << "no answer is sent without credentials";
}

TEST_F(CqlSessionTest, QueryCarriesValuesPageSizeAndPagingState) {
    CqlPeer node;
    auto session = connected(node);
    ASSERT_TRUE(session);
    Statement paged = statement("SELECT * FROM system_schema.tables WHERE keyspace_name = ?");
    // One real value and one null, to show that a null keeps its place among the bound values
    // instead of being left out.
    paged.values = {text_value("shop"), NullValue{}};
    paged.page_size = 101;
    paged.paging_state = peer::hex("0a0b0c");
    ASSERT_TRUE(query(*session, paged));
    const auto sent = node.connections().at(0).queries.at(0);
    // One flag bit for each optional part: 0x01 for values, 0x04 for the page size and 0x08 for
    // the paging state, 0x0D together. The plain query in the start-up test has none of them.
    EXPECT_EQ(sent.flags, 0x01 | 0x04 | 0x08);
    ASSERT_EQ(sent.values.size(), 2u);
    // The bytes 73 68 6f 70 are "shop" in ASCII: a text value travels as its bare characters.
    EXPECT_EQ(sent.values[0], peer::hex("73686f70"));
    // The null arrives as an absent value, which differs from a value of zero bytes.
    EXPECT_FALSE(sent.values[1]);
    EXPECT_EQ(sent.page_size, 101);
    EXPECT_EQ(sent.paging_state, peer::hex("0a0b0c"));
}

TEST_F(CqlSessionTest, ResultsAndErrorsComeBackAsTheServerSentThem) {
    CqlPeer node;
    // A script's text need not be the whole statement: "SELECT id" answers "SELECT id FROM t"
    // below. The scripts also answer prepare requests, so the one for "SELECT * FROM nope" serves
    // both a query and a prepare.
    node.script("SELECT id", int_rows("id", {1, 2}));
    node.script("SELECT * FROM nope", Reply::error(0x2200, "unconfigured table nope"));
    node.script("USE shop", Reply::result(peer::set_keyspace_result("shop")));
    node.script("SELECT p", Reply::result(peer::prepared_result(peer::hex("beef"), {{"k", peer::option(0x000D)}})));
    auto session = connected(node);
    ASSERT_TRUE(session);

    EXPECT_EQ(rows_text(query(*session, "SELECT id FROM t")), "id: int 1 int 2");
    const auto failed = query(*session, "SELECT * FROM nope");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.message(), "unconfigured table nope");
    const auto used = query(*session, "USE shop");
    ASSERT_TRUE(used);
    // std::get throws if the body holds another kind of result, so this line also checks that the
    // answer was decoded as a keyspace change.
    EXPECT_EQ(std::get<SetKeyspaceResult>(used->body()).keyspace, "shop");

    const auto prepared = runtime::block_on(runtime_, session->prepare("SELECT p FROM t WHERE k = ?"));
    ASSERT_TRUE(prepared) << prepared.message();
    EXPECT_EQ(prepared->id, peer::hex("beef"));
    EXPECT_EQ(prepared->bind_markers.at(0).name, "k");
    const auto refused = runtime::block_on(runtime_, session->prepare("SELECT * FROM nope"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), "unconfigured table nope");
    // The refused statement is listed too, since the peer records what it was asked to prepare.
    // The earlier plain query with the same text adds no entry, so "SELECT * FROM nope" appears
    // once.
    EXPECT_EQ(node.connections().at(0).prepared,
              (std::vector<std::string>{"SELECT p FROM t WHERE k = ?", "SELECT * FROM nope"}));
}

TEST_F(CqlSessionTest, ConcurrentRequestsShareOneConnection) {
    CqlPeer node;
    node.script("SELECT slow", int_rows("slow", {1}).held());
    node.script("SELECT quick", int_rows("quick", {2}));
    auto session = connected(node);
    ASSERT_TRUE(session);

    // Started without waiting, because a blocking query would sit here until its time-out: the
    // answer is held until release_held is called further down.
    auto slow = start(*session, "SELECT slow");
    // Without this wait the quick query could reach the peer first, and the test would no longer
    // show two requests open at once.
    ASSERT_TRUE(node.wait_for([](const auto &connections) { return saw_query(connections, "SELECT slow"); }));
    // The quick answer arrives while the slow one is still held back by the peer.
    EXPECT_EQ(rows_text(query(*session, "SELECT quick")), "quick: int 2");
    // Must come before slow.get(), which would otherwise wait until the request runs into its
    // ten-second limit.
    node.release_held();
    EXPECT_EQ(rows_text(*slow.get()), "slow: int 1");
    EXPECT_EQ(node.connections().size(), 1u);
    // The stream id is what ties an answer to its request on a shared connection, so two requests
    // open together must not have the same one.
    EXPECT_NE(stream_of(node, "SELECT slow"), stream_of(node, "SELECT quick"));
}

// A time-out may mean a dead peer that never closed: the next request goes to a new connection at
// once instead of timing out on this one too; the late answer, when it comes on the old one, is
// dropped there.
TEST_F(CqlSessionTest, TheRequestAfterATimeOutGoesToANewConnection) {
    CqlPeer node;
    node.script("SELECT late", int_rows("late", {1}).held());
    node.script("SELECT b", int_rows("b", {2}));
    node.script("SELECT c", int_rows("c", {3}));
    SessionOptions options = options_for(node);
    // Just the request limit is lowered; opening the replacement connection still has the full ten
    // seconds.
    options.request_timeout = 300ms;
    auto opened = connect(options);
    ASSERT_TRUE(opened) << opened.message();
    auto session = std::move(opened).value();

    const auto late = query(*session, "SELECT late");
    ASSERT_FALSE(late);
    EXPECT_EQ(late.message(), "The Cassandra server at " + node.contact_point() +
                                  " did not answer within 300 milliseconds (request time-out)");
    EXPECT_EQ(rows_text(query(*session, "SELECT b")), "b: int 2");
    // One connection from connect and one opened for "SELECT b".
    ASSERT_EQ(node.connections().size(), 2u);
    EXPECT_TRUE(node.connections()[1].queries.back().text == "SELECT b");

    // Now the answer to "SELECT late" can arrive on the old connection. It must neither be taken
    // for the answer to "SELECT c" nor make the session open a third connection.
    node.release_held();
    EXPECT_EQ(rows_text(query(*session, "SELECT c")), "c: int 3");
    EXPECT_EQ(node.connections().size(), 2u);
}

// A cancelled request's stream id stays taken while its answer is outstanding. If "SELECT b" were
// given that id, the late rows of "SELECT cancelled" would be delivered as its result.
TEST_F(CqlSessionTest, CancelledRequestKeepsItsStreamUntilTheLateAnswer) {
    CqlPeer node;
    node.script("SELECT cancelled", int_rows("cancelled", {1}).held());
    node.script("SELECT b", int_rows("b", {2}));
    auto session = connected(node);
    ASSERT_TRUE(session);

    runtime::CancellationToken token;
    auto cancelled = asio::co_spawn(runtime_.executor(),
                                    runtime::race_with_token(token, session->query(statement("SELECT cancelled"))),
                                    asio::use_future);
    // Cancel after the peer has the query; cancelled earlier, it might never be sent, and there
    // would be no late answer to test.
    ASSERT_TRUE(node.wait_for([](const auto &connections) { return saw_query(connections, "SELECT cancelled"); }));
    token.cancel();
    EXPECT_FALSE(cancelled.get()) << "the token won";

    EXPECT_EQ(rows_text(query(*session, "SELECT b")), "b: int 2");
    // Compared while the answer is still held, when the cancelled request's id must not be in use
    // by another request.
    EXPECT_NE(stream_of(node, "SELECT b"), stream_of(node, "SELECT cancelled"));
    node.release_held();
    // Asked again after the release: the late answer must be dropped without disturbing later
    // requests on the session.
    EXPECT_EQ(rows_text(query(*session, "SELECT b")), "b: int 2");
}

TEST_F(CqlSessionTest, ConnectionThatEndsFailsTheWaitingRequestAndTheNextOneReconnects) {
    CqlPeer node;
    node.script("SELECT torn", int_rows("torn", {1}).torn());
    node.script("SELECT closing", int_rows("closing", {1}).closing());
    // 1u << 30 is 1073741824 bytes, four times the limit of 268435456, so the session has to give
    // up on the announced length.
    node.script("SELECT huge", Reply::announce(1u << 30));
    node.script("SELECT ok", int_rows("ok", {7}));
    auto session = connected(node);
    ASSERT_TRUE(session);
    struct Case {
        const char *text;
        std::string expected;
    };
    const Case cases[] = {
        {"SELECT torn", "The connection to the Cassandra server at " + node.contact_point() +
                            " was closed in the middle of a response"},
        {"SELECT closing", "The Cassandra server at " + node.contact_point() + " closed the connection"},
        {"SELECT huge", "The Cassandra server announced a response of 1073741824 bytes, more than the protocol's "
                        "limit of 268435456 bytes"},
    };
    // Starts at 1 for the connection made by connected and grows by one per case, so the counts
    // checked are 2, 3 and 4.
    std::size_t expected_connections = 1;
    for (const Case &c : cases) {
        const auto failed = query(*session, c.text);
        // The request that lost its connection must fail visibly, not be sent again behind the
        // caller's back; the server may already have carried it out.
        ASSERT_FALSE(failed) << c.text;
        EXPECT_EQ(failed.message(), c.expected) << c.text;
        // Shows that the session recovers by itself, and leaves a fresh connection for the next
        // case to break.
        EXPECT_EQ(rows_text(query(*session, "SELECT ok")), "ok: int 7") << "after " << c.text;
        EXPECT_EQ(node.connections().size(), ++expected_connections) << "after " << c.text;
    }
}

TEST_F(CqlSessionTest, ServerThatStopsAnsweringTimesOutEveryWaitingRequest) {
    CqlPeer node;
    // The short text matches both "SELECT 1" and "SELECT 2", so neither gets an answer.
    node.script("SELECT", Reply::result(peer::void_result()).silent());
    SessionOptions options = options_for(node);
    options.request_timeout = 300ms;
    auto opened = connect(options);
    ASSERT_TRUE(opened) << opened.message();
    // Both are started before either is waited for, so they are open together.
    auto first = start(**opened, "SELECT 1");
    auto second = start(**opened, "SELECT 2");
    const std::string timed_out = "The Cassandra server at " + node.contact_point() +
                                  " did not answer within 300 milliseconds (request time-out)";
    EXPECT_EQ(first.get()->message(), timed_out);
    // The second request must report its own time-out as well, not a lost connection caused by the
    // first one's.
    EXPECT_EQ(second.get()->message(), timed_out);
}

TEST_F(CqlSessionTest, ConnectTimeOut) {
    // The peer accepts the connection but stays quiet during start-up, so the connect limit has to
    // cover the start-up exchange and not just the TCP connect.
    CqlPeer node({.silent_at_start = true});
    SessionOptions options = options_for(node);
    options.connect_timeout = 300ms;
    const auto session = connect(options);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.message(), "Could not connect to the Cassandra server at " + node.contact_point() +
                                     ": no answer within 300 milliseconds (connect time-out)");
}

TEST_F(CqlSessionTest, ConnectRefused) {
    // A port that was just free: bound, then closed without listening.
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0 and bind lets the system choose a free one; getsockname
    // then reads back which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr *>(&address), &length), 0);
    ::close(probe);
    SessionOptions options;
    // The port in the address is in network byte order and has to be converted before it is
    // printed.
    options.contact_point = "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    const auto session = connect(options);
    ASSERT_FALSE(session);
    EXPECT_EQ(session.message(),
              "Could not connect to the Cassandra server at " + options.contact_point + ": Connection refused");

    // With no colon there is no port to split off, so the contact point itself is rejected and the
    // message does not speak of a failed connection.
    options.contact_point = "no-port-here";
    EXPECT_EQ(connect(options).message(), "The Cassandra contact point 'no-port-here' is not of the form host:port");
}

TEST_F(CqlSessionTest, KeyspaceIsSetAgainOnTheNextConnection) {
    CqlPeer node;
    // Two spellings are scripted: the unquoted one is what the caller sends, the quoted one is
    // what the session sends by itself after reconnecting. CQL folds unquoted names to lower case,
    // so the name has to be quoted to keep its capital S.
    node.script("USE \"Shop\"", Reply::result(peer::set_keyspace_result("Shop")));
    node.script("USE Shop", Reply::result(peer::set_keyspace_result("Shop")));
    node.script("SELECT lost", Reply::result(peer::void_result()).closing());
    auto session = connected(node);
    ASSERT_TRUE(session);
    ASSERT_TRUE(query(*session, "USE Shop"));
    // Ends the first connection, and with it the keyspace that was set there.
    ASSERT_FALSE(query(*session, "SELECT lost"));
    ASSERT_TRUE(query(*session, "SELECT 1"));
    const auto connections = node.connections();
    ASSERT_EQ(connections.size(), 2u);
    // Exactly two queries: the lost SELECT is not repeated on the new connection.
    ASSERT_EQ(connections[1].queries.size(), 2u);
    // The keyspace has to be set before the caller's statement, or "SELECT 1" would run without
    // it.
    EXPECT_EQ(connections[1].queries[0].text, "USE \"Shop\"");
    EXPECT_EQ(connections[1].queries[1].text, "SELECT 1");
}

}  // namespace
}  // namespace morvex::db::cassandra::cql

// The Cassandra driver: the contact point and authentication it opens its session with, the fixed
// answers that never reach the server, and the console's statements, checks and row cap against
// the real test server.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>

#include "cassandra/driver_fixture.hpp"
#include "db/cassandra/driver.hpp"
#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/race_with_token.hpp"
#include "runtime/runtime.hpp"
#include "support/cancel_request.hpp"
#include "support/test_servers.hpp"
#include "util/redact.hpp"

namespace morvex::db::cassandra {
namespace {

using testing::cassandra::connection_config;

TEST(CassandraSession, ContactPointAndAuthenticationFromTheSavedConnection) {
    const struct {
        std::string host;
        std::string contact_point;
    } points[] = {
        {"::1", "[::1]:9042"},
        {"[::1]", "[::1]:9042"},
        {"  node1.example \t", "node1.example:9042"},
        {"fe80::1%eth0", "[fe80::1%eth0]:9042"},
        {"127.0.0.1", "127.0.0.1:9042"},
    };
    for (const auto &point : points)
        EXPECT_EQ(contact_point_text(connection_config(point.host, 9042)), point.contact_point);

    EXPECT_FALSE(session_options(connection_config("h", 1, "", "secret")).credentials);
    const auto empty_password = session_options(connection_config("h", 1, "reader", ""));
    ASSERT_TRUE(empty_password.credentials);
    EXPECT_EQ(empty_password.credentials->user, "reader");
    EXPECT_EQ(empty_password.credentials->password, "");
}

class CassandraFixedAnswers : public ::testing::Test {
protected:
    template <class T>
    T run(boost::asio::awaitable<T> work) {
        return runtime::block_on(runtime_, std::move(work));
    }

    runtime::Runtime runtime_;
    // No session at all: an answer that tried to reach the server would crash here.
    CassandraDriver driver_{nullptr};
};

TEST_F(CassandraFixedAnswers, AnswerWithoutTheServer) {
    EXPECT_TRUE(run(driver_.list_foreign_keys("ks", "ks", "t"))->empty());
    EXPECT_TRUE(run(driver_.list_functions("ks", "ks"))->empty());
    EXPECT_TRUE(run(driver_.list_triggers("ks", "ks", "t"))->empty());
    EXPECT_TRUE(run(driver_.get_server_activity())->empty());
    EXPECT_TRUE(run(driver_.get_locks())->empty());
    EXPECT_TRUE(run(driver_.get_server_config())->empty());
    const auto counters = run(driver_.get_database_stats());
    ASSERT_TRUE(counters);
    EXPECT_EQ(counters->active_connections, 0);
    EXPECT_EQ(counters->timestamp_ms, 0);

    const auto stats = run(driver_.get_query_stats());
    ASSERT_TRUE(stats);
    EXPECT_FALSE(stats->available);
    EXPECT_EQ(stats->kind, records::QueryStatsKind::EngineUnsupported);
    EXPECT_EQ(stats->message, "Query statistics are not available for Cassandra/ScyllaDB");
    EXPECT_TRUE(stats->entries.empty());

    EXPECT_EQ(run(driver_.cancel_query(morvex::testing::cancel_request("not even a number"))).message(),
              "Query cancellation is not supported for Cassandra/ScyllaDB");

    for (const auto *text : {"SELECT * FROM nowhere", "not CQL at all"}) {
        const auto explained = run(driver_.explain_query("ks", text));
        ASSERT_TRUE(explained);
        EXPECT_EQ(explained->raw_text, fmt::format("CQL does not support EXPLAIN. The query was: {}", text));
        EXPECT_EQ(explained->plan.node_type, "CQL Query");
        EXPECT_EQ(explained->plan.filter, text);
        EXPECT_TRUE(explained->plan.children.empty());
        EXPECT_FALSE(explained->plan.relation);
    }

    for (const auto *blank : {"", "  \n\t", "\u3000"}) {
        const auto checked = run(driver_.validate_query("ks", blank));
        ASSERT_TRUE(checked);
        ASSERT_TRUE(*checked);
        EXPECT_EQ((*checked)->message, "Empty query");
        EXPECT_FALSE((*checked)->position);
    }
}

constexpr const char *keyspace = "morvex_cassandra_console";

class CassandraConsole : public testing::cassandra::CassandraDriverTest {
protected:
    CassandraConsole() : CassandraDriverTest(keyspace) {}
};

TEST_F(CassandraConsole, ProbesAndRefusesAWrongPasswordInTheServersWords) {
    EXPECT_TRUE(run(driver_->test_connection()));
    auto refused = run(CassandraDriver::connect(connection_config(server_.host, server_.port, server_.user, "wrong")));
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.message().find("password are incorrect"), std::string::npos) << refused.message();
}

// The node's refusal names its authenticator class; a password that is a word of that name
// ("cassandra") is hidden where it stands as a value, never inside the name.
TEST_F(CassandraConsole, AFailureTextKeepsTheAuthenticatorsNameWhenThePasswordIsOneOfItsWords) {
    const auto config = connection_config(server_.host, server_.port, "", "cassandra");
    const auto refused = run(CassandraDriver::connect(config));
    ASSERT_FALSE(refused);
    const auto shown = util::redact_passwords(refused.message() + " (password cassandra)", config);
    EXPECT_EQ(shown, refused.message() + " (password ****)");
    EXPECT_NE(shown.find("(org.apache.cassandra.auth.PasswordAuthenticator)"), std::string::npos) << shown;
}

// The answer is converted on the thread that awaits it, so a cancel must reach the conversion of a
// varint of 4 MiB (seconds of work even in a release build) rather than wait for it to end.
TEST_F(CassandraConsole, ACancelDuringTheConversionOfAHugeVarintEndsTheQuery) {
    const auto huge = fmt::format("{}.huge_numbers", keyspace);
    must(fmt::format("CREATE TABLE IF NOT EXISTS {} (k int PRIMARY KEY, v varint)", huge));
    must(fmt::format("INSERT INTO {} (k, v) VALUES (1, blobAsVarint(0x{}))", huge, std::string(8 << 20, '5')));
    runtime::CancellationToken token;
    // The call borrows its texts until it ends.
    const std::string database, text = fmt::format("SELECT v FROM {} WHERE k = 1", huge);
    auto answer = boost::asio::co_spawn(
        runtime_.executor(), runtime::detail::as_optional(driver_->execute_query_cancellable(database, text, token)),
        boost::asio::use_future);
    // Long enough for the answer to arrive and its conversion to begin; a cancel before that ends
    // the query the same way.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    token.cancel();
    const auto cancelled = answer.get();
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->message(), "Query cancelled");
}

TEST_F(CassandraConsole, RowsAreCappedAtFiftyThousandAndCountedBeyond) {
    const auto table = fmt::format("{}.numbers", keyspace);
    must(fmt::format("DROP TABLE IF EXISTS {}", table));
    must(fmt::format("CREATE TABLE {} (p int, n int, PRIMARY KEY (p, n))", table));
    for (int first = 0; first < 50'001; first += 200) {
        std::string batch = "BEGIN UNLOGGED BATCH ";
        for (int n = first; n < std::min(first + 200, 50'001); ++n) {
            batch += fmt::format("INSERT INTO {} (p, n) VALUES (0, {}); ", table, n);
        }
        batch += "APPLY BATCH";
        // A node on a loaded machine may miss its write time-out; the rows are the same each time.
        Result<records::QueryResult> written = make_error("not tried");
        for (int attempt = 0; attempt < 5 && !written; ++attempt) written = run(driver_->execute_query("", batch));
        ASSERT_TRUE(written) << "rows from " << first << ": " << written.message();
    }

    const auto exact = must(fmt::format("SELECT n FROM {} LIMIT 50000", table));
    EXPECT_EQ(exact.rows.size(), 50'000u);
    EXPECT_EQ(exact.rows_affected, 50'000u);
    EXPECT_TRUE(exact.notices.empty());
    EXPECT_FALSE(exact.total_rows);

    const auto over = must(fmt::format("SELECT n FROM {}", table));
    EXPECT_EQ(over.columns, std::vector<std::string>{"n"});
    ASSERT_EQ(over.rows.size(), 50'000u);
    EXPECT_EQ(over.rows_affected, 50'001u);
    EXPECT_EQ(over.total_rows, 50'001u);
    EXPECT_EQ(over.notices, std::vector<std::string>{"Showing the first 50,000 of 50,001 rows. Add a LIMIT or filter "
                                                     "to see the others, or use Export to write all of them to a "
                                                     "file (it runs the query again)."});
    EXPECT_EQ(over.rows[49'999][0].integer(), 49'999);

    const auto none = must(fmt::format("SELECT n FROM {} WHERE p = 1", table));
    EXPECT_TRUE(none.is_select);
    EXPECT_EQ(none.columns, std::vector<std::string>{"n"});
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(none.rows_affected, 0u);

    const auto insert = must(fmt::format("INSERT INTO {} (p, n) VALUES (2, 2)", table));
    EXPECT_FALSE(insert.is_select);
    EXPECT_TRUE(insert.columns.empty());
    EXPECT_EQ(insert.rows_affected, 0u);
}

TEST_F(CassandraConsole, TheTextGoesAsOneStatementAndTheServerJudgesIt) {
    for (const auto *text : {"SELECT now() FROM system.local; SELECT now() FROM system.local", "   "}) {
        auto failed = run(driver_->execute_query("", text));
        ASSERT_FALSE(failed) << text;
        EXPECT_FALSE(failed.message().empty());
    }
    // The database argument is not a keyspace for the console: an unqualified table is unknown.
    auto unqualified = run(driver_->execute_query(keyspace, "SELECT * FROM numbers"));
    EXPECT_FALSE(unqualified);
}

TEST_F(CassandraConsole, ChecksPrepareOnTheServerAndNeverRun) {
    const auto table = fmt::format("{}.checked", keyspace);
    must(fmt::format("DROP TABLE IF EXISTS {}", table));
    must(fmt::format("CREATE TABLE {} (k int PRIMARY KEY, v text)", table));

    auto valid = run(driver_->validate_query("", fmt::format("INSERT INTO {} (k, v) VALUES (1, 'x')", table)));
    ASSERT_TRUE(valid) << valid.message();
    EXPECT_FALSE(*valid);
    EXPECT_TRUE(must(fmt::format("SELECT k FROM {}", table)).rows.empty());

    auto unknown = run(driver_->validate_query("", fmt::format("SELECT * FROM {}.missing_table", keyspace)));
    ASSERT_TRUE(unknown) << unknown.message();
    ASSERT_TRUE(*unknown);
    EXPECT_NE((*unknown)->message.find("missing_table"), std::string::npos) << (*unknown)->message;
    EXPECT_FALSE((*unknown)->position);
}

}  // namespace
}  // namespace morvex::db::cassandra

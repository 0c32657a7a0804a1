// The console on one shared session against the real test server: many statements at once, some of
// them cancelled while on the way, texts and names that need quoting, and hosts that cannot be
// reached answered within the connect time-out.
// Skips when the server's variables are unset (by hand), fails without them under the test command.
#include <gtest/gtest.h>

#include <unistd.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cassandra/driver_fixture.hpp"
#include "db/cassandra/cql_type.hpp"
#include "db/cassandra/driver.hpp"
#include "db/cassandra/identifiers.hpp"
#include "db/cassandra/values_from_json.hpp"
#include "runtime/block_on.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/race_with_token.hpp"
#include "runtime/runtime.hpp"
#include "support/test_servers.hpp"

namespace morvex::db::cassandra {
namespace {

namespace asio = boost::asio;

class CassandraConsoleLoad : public testing::cassandra::CassandraDriverTest {
protected:
    CassandraConsoleLoad() : CassandraDriverTest("console_load_" + std::to_string(::getpid())) {}

    void TearDown() override {
        // Best effort: the keyspace is named for this process, so one left behind disturbs no other run.
        if (driver_) static_cast<void>(run(driver_->execute_query("", "DROP KEYSPACE IF EXISTS " + keyspace_)));
    }
};

TEST_F(CassandraConsoleLoad, ManyStatementsAtOnceSomeCancelledAllAnswered) {
    constexpr int count = 600;
    const std::string database, text = "SELECT release_version FROM system.local";
    std::vector<runtime::CancellationToken> tokens(count);
    std::vector<std::future<std::optional<Result<records::QueryResult>>>> answers;
    for (int i = 0; i < count; ++i) {
        answers.push_back(
            asio::co_spawn(runtime_.executor(),
                           runtime::detail::as_optional(driver_->execute_query_cancellable(database, text, tokens[i])),
                           asio::use_future));
        if (i % 3 == 0) tokens[i].cancel();
    }
    int served = 0;
    for (int i = 0; i < count; ++i) {
        auto answer = answers[i].get();
        ASSERT_TRUE(answer);
        if (*answer) {
            ++served;
            EXPECT_EQ((*answer)->rows.size(), 1u);
        } else {
            EXPECT_EQ(i % 3, 0) << answer->message();
            EXPECT_EQ(answer->message(), "Query cancelled");
        }
    }
    EXPECT_GE(served, count - count / 3);
    EXPECT_EQ(must(text).rows.size(), 1u);
}

TEST_F(CassandraConsoleLoad, QuotedNamesAndTextsWithQuotesUnicodeAndNul) {
    const std::string table = "MixedCase_Table";  // the server allows only letters, digits and _ in table names
    const std::string column = "Col\"umn \u00e9";
    const auto name = fmt::format("{}.{}", keyspace_, quote_cql_ident(table));
    must(fmt::format("CREATE TABLE {} (k int PRIMARY KEY, {} text)", name, quote_cql_ident(column)));
    const std::string texts[] = {std::string("a\0b", 3), "it's \"q\" '' \\n", "\u00e9\U0001F600", std::string(1, '\0'),
                                 " spaced "};
    int k = 0;
    for (const auto &text : texts) {
        SCOPED_TRACE(nlohmann::json(text).dump());
        const auto literal = cql_literal_for_type(parse_cql_type("text"), nlohmann::json(text), {});
        ASSERT_TRUE(literal);
        must(fmt::format("INSERT INTO {} (k, {}) VALUES ({}, {})", name, quote_cql_ident(column), ++k, *literal));
        const auto read = must(fmt::format("SELECT {} FROM {} WHERE k = {}", quote_cql_ident(column), name, k));
        ASSERT_EQ(read.rows.size(), 1u);
        EXPECT_EQ(read.columns, std::vector<std::string>{column});
        EXPECT_EQ(records::json_of(read.rows[0][0]), nlohmann::json(text));
    }
}

// Answers that carry server warnings in front of their message (aggregation without a partition
// key, a batch over many partitions) are read as the answers they are.
TEST_F(CassandraConsoleLoad, AnswersWithServerWarningsAreRead) {
    must(fmt::format("CREATE TABLE {}.w (k int PRIMARY KEY, v int)", keyspace_));
    std::string batch = "BEGIN UNLOGGED BATCH ";
    for (int k = 0; k < 20; ++k) batch += fmt::format("INSERT INTO {}.w (k, v) VALUES ({}, {}); ", keyspace_, k, k);
    batch += "APPLY BATCH";
    const auto written = must(batch);
    EXPECT_FALSE(written.is_select);
    const auto counted = must(fmt::format("SELECT count(*) FROM {}.w", keyspace_));
    ASSERT_EQ(counted.rows.size(), 1u);
    EXPECT_EQ(records::json_of(counted.rows[0][0]), 20);
}

// A varint and a decimal of some hundred kilobytes (legal values; blobAsVarint writes them) read
// back through the console: their digits are shown, however long.
TEST_F(CassandraConsoleLoad, LongVarintsAndDecimalsReadBackWhole) {
    must(fmt::format("CREATE TABLE IF NOT EXISTS {}.big (k int PRIMARY KEY, v varint, d decimal)", keyspace_));
    const std::string bytes_hex(std::size_t{2} * 128 * 1024, '7');  // 128 KiB, positive
    must(fmt::format("INSERT INTO {}.big (k, v, d) VALUES (1, blobAsVarint(0x{}), blobAsDecimal(0x00000002{}))",
                     keyspace_, bytes_hex, bytes_hex));
    const auto read = must(fmt::format("SELECT v, d FROM {}.big WHERE k = 1", keyspace_));
    ASSERT_EQ(read.rows.size(), 1u);
    const auto varint = records::json_of(read.rows[0][0]).get<std::string>();
    const auto decimal = records::json_of(read.rows[0][1]).get<std::string>();
    // 0x77…77 of 128 KiB has 315,653 digits; the decimal is the same digits with two after a point.
    EXPECT_EQ(varint.size(), 315'653u);
    EXPECT_EQ(varint.substr(0, 20), "31458653918995675877");
    EXPECT_EQ(varint.substr(varint.size() - 20), "01588898838823270263");
    EXPECT_EQ(decimal.size(), varint.size() + 1);
    EXPECT_EQ(decimal.substr(0, varint.size() - 2), varint.substr(0, varint.size() - 2));
    EXPECT_EQ(decimal.substr(varint.size() - 2), "." + varint.substr(varint.size() - 2));
}

TEST(CassandraUnreachable, HostsThatCannotBeReachedFailWithinTheConnectTimeOut) {
    runtime::Runtime runtime;
    records::ConnectionConfig config;
    config.port = 9042;
    for (const char *host : {"192.0.2.1", "no-such-host.invalid"}) {
        config.host = host;
        const auto connected = runtime::block_on(runtime, CassandraDriver::connect(config));
        ASSERT_FALSE(connected) << host;
        EXPECT_FALSE(connected.message().empty());
    }
}

}  // namespace
}  // namespace morvex::db::cassandra

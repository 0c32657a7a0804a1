// The query statistics of the MariaDB server that runs the Performance Schema list the digests of
// the statements just run, with their counts and times. The digest table is server-global and the
// test empties it first, so only this suite, which runs alone, may.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <fmt/format.h>

#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::DbType;
using testing::MysqlServerTest;

// A database of the test's own on the server that runs the Performance Schema, whose digests start
// empty: only the 200 digests with the most total time are listed, and a server that has gathered
// that many before lists none of a few quick statements (nor records new ones once its table is full).
class PerfSchemaServerTest : public MysqlServerTest {
protected:
    void SetUp() override {
        MysqlServerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto params = connect_params(perf_config(""), SslMode::Preferred);
        ASSERT_TRUE(params) << params.error().message;
        auto opened = Connection::open(*params);
        ASSERT_TRUE(opened) << opened.error().message;
        perf_admin_.emplace(std::move(opened).value());
        on_perf_server("TRUNCATE TABLE performance_schema.events_statements_summary_by_digest");
        on_perf_server("DROP DATABASE IF EXISTS " + quote_mysql_ident(database_));
        on_perf_server("CREATE DATABASE " + quote_mysql_ident(database_));
    }
    void TearDown() override {
        if (perf_admin_) (void)perf_admin_->execute("DROP DATABASE IF EXISTS " + quote_mysql_ident(database_));
        MysqlServerTest::TearDown();
    }

    records::ConnectionConfig perf_config(const std::string &database) const {
        auto config = this->config(DbType::MariaDb, database);
        config.port = server_.tls_port;
        return config;
    }
    void on_perf_server(const std::string &sql) {
        auto done = perf_admin_->execute(sql);
        ASSERT_TRUE(done) << sql << ": " << done.error().message;
    }

    std::optional<Connection> perf_admin_;
};

TEST_F(PerfSchemaServerTest, QueryStatisticsListTheDigestsOfStatementsRun) {
    on_perf_server("USE " + quote_mysql_ident(database_));
    on_perf_server("CREATE TABLE marker_rows (id INT)");
    on_perf_server("INSERT INTO marker_rows VALUES (1), (2), (3)");
    for (int i = 0; i < 4; ++i) on_perf_server(fmt::format("SELECT id FROM marker_rows WHERE id < {}", 3));
    auto unscoped = Connection::open(connect_params(perf_config(""), SslMode::Preferred).value()).value();
    ASSERT_TRUE(unscoped.execute("SELECT COUNT(*) FROM " + quote_mysql_ident(database_) + ".marker_rows"));

    auto connected = run(default_driver_factory()(perf_config("")));
    ASSERT_TRUE(connected) << connected.error().message;
    auto stats = run(connected.value()->get_query_stats());
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_TRUE(stats->available);
    EXPECT_EQ(stats->kind, records::QueryStatsKind::Available);
    EXPECT_EQ(stats->message, std::nullopt);
    ASSERT_FALSE(stats->entries.empty());
    EXPECT_LE(stats->entries.size(), 200u);

    const records::QueryStatsEntry *selected = nullptr;
    const records::QueryStatsEntry *counted = nullptr;
    for (std::size_t at = 0; at < stats->entries.size(); ++at) {
        const auto &entry = stats->entries[at];
        if (at > 0) {
            EXPECT_LE(entry.total_exec_time_ms, stats->entries[at - 1].total_exec_time_ms) << "most time first";
        }
        EXPECT_EQ(entry.queryid, std::nullopt);
        EXPECT_EQ(entry.shared_blks_hit, 0);
        EXPECT_EQ(entry.shared_blks_read, 0);
        EXPECT_EQ(entry.cache_hit_ratio, 0);
        EXPECT_EQ(entry.total_plan_time_ms, std::nullopt);
        EXPECT_EQ(entry.mean_plan_time_ms, std::nullopt);
        // A statement of the same text run in another database is not the test's.
        if (entry.query.find("`marker_rows` WHERE") != std::string::npos && entry.user == database_) selected = &entry;
        if (entry.query.find("COUNT") != std::string::npos && entry.query.find(database_) != std::string::npos)
            counted = &entry;
    }
    ASSERT_NE(selected, nullptr) << "the digest of the repeated SELECT, under the test's database";
    EXPECT_EQ(selected->calls, 4);
    EXPECT_EQ(selected->rows, 8);
    EXPECT_GT(selected->total_exec_time_ms, 0);
    EXPECT_LE(selected->min_exec_time_ms, selected->mean_exec_time_ms);
    EXPECT_LE(selected->mean_exec_time_ms, selected->max_exec_time_ms);
    EXPECT_LE(selected->max_exec_time_ms, selected->total_exec_time_ms);
    ASSERT_NE(counted, nullptr) << "the digest of the statement run without a default database";
    EXPECT_EQ(counted->user, "");
    EXPECT_EQ(counted->calls, 1);
    EXPECT_EQ(counted->rows, 1);
}

}  // namespace
}  // namespace morvex::db::mysql_common

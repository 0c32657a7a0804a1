// Query statistics against the real MariaDB: the server without the Performance Schema and a login
// that may not read it get the guidance (the digests of statements just run are listed by the suite
// that runs alone, tests/mysql_modes). The digest and statement-summary rows are read from literal
// SELECTs, so their columns carry the types the protocol really sends.
#include <string>
#include <vector>

#include <unistd.h>

#include "db/mysql_common/query_stats.hpp"
#include "db/tidb/query_stats.hpp"
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::DbType;
using testing::MysqlServerTest;

// Tests get_query_stats() as a whole and the parts beneath it. Where statistics cannot be read,
// expect_disabled checks a successful Result with no entries, whose message joins a fixed opening,
// the reason and this guidance. The row test goes past the drivers: admin_ runs a SELECT, and the
// same row is handed to the MySQL reader and the TiDB reader, which take their row count from
// different columns. A failing TiDB probe stands apart, since there the Result itself is an error.
constexpr const char *guidance_after_reason =
    ".\n\nTo enable query statistics:\n\n1. In your my.cnf / my.ini under [mysqld]:\n   performance_schema = ON\n\n"
    "2. Restart the server.\n\n3. Grant the connecting user read access:\n   GRANT SELECT ON performance_schema.* TO "
    "'<user>'@'<host>';";

// A failed ASSERT leaves only this helper, so the calling test goes on with its next statement.
void expect_disabled(const Result<records::QueryStats> &stats, const std::string &reason) {
    ASSERT_TRUE(stats) << stats.error().message;
    EXPECT_FALSE(stats->available);
    EXPECT_EQ(stats->kind, records::QueryStatsKind::MysqlPerfSchemaDisabled);
    // The guidance begins with the full stop that ends the reason, giving "... is not readable:
    // performance_schema is OFF." before the steps.
    EXPECT_EQ(stats->message, "Performance Schema digest table is not readable: " + reason + guidance_after_reason);
    EXPECT_TRUE(stats->entries.empty());
}

TEST_F(MysqlServerTest, QueryStatisticsWithThePerformanceSchemaOff) {
    ASSERT_EQ(value("SELECT @@performance_schema"), "0") << "the plain test server runs without it";
    for (const auto kind : {DbType::MariaDb, DbType::MySql})
        expect_disabled(run(driver(kind)->get_query_stats()), "performance_schema is OFF");
}

TEST_F(MysqlServerTest, QueryStatisticsForALoginThatMayNotReadThem) {
    const std::string login = fmt::format("morvex_nostats_{}", ::getpid());
    const std::string account = mysql_string_literal(login, Backslashes::escape) + "@'%'";
    // CREATE USER fails on an existing account, so one left under the same process id has to go
    // first.
    prepare("DROP USER IF EXISTS " + account);
    prepare("CREATE USER " + account + " IDENTIFIED BY 'secret-1'");
    // The new variable hides the method of the same name even in its own initializer, hence
    // this->.
    auto config = this->config(DbType::MariaDb, "");
    config.user = login;
    config.password = "secret-1";
    auto connected = run(default_driver_factory()(config));
    ASSERT_TRUE(connected) << connected.error().message;
    auto stats = run(connected.value()->get_query_stats());
    // Dropped before stats is checked, because a failed ASSERT there would return and leave the
    // account on the server.
    prepare("DROP USER " + account);

    ASSERT_TRUE(stats) << stats.error().message;
    // The reason is now the server's own error. It holds server_.host as the client's host, so it
    // matches where the server sees the client under that name.
    const std::string refusal = "error returned from database: 1142 (42000): SELECT command denied to user '" + login +
                                "'@'" + server_.host +
                                "' for table `performance_schema`.`events_statements_summary_by_digest`";
    expect_disabled(stats, refusal);
}

TEST_F(MysqlServerTest, DigestRowsReadByColumnNameWithTheirFallbacks) {
    struct Case {
        const char *label;
        const char *select;
        records::QueryStatsEntry mysql;  // by query_stats_entry_from_row
        std::int64_t tidb_rows;          // tidb_query_stats_entry_from_row reads rows_returned instead
    };
    // The four times are neighbouring doubles in the order total, mean, min, max, so a swapped
    // pair would still compile.
    const auto entry = [](const char *query, const char *user, std::int64_t calls, double total, double mean,
                          double min, double max, std::int64_t rows) {
        records::QueryStatsEntry e;
        e.query = query;
        e.user = user;
        e.calls = calls;
        e.total_exec_time_ms = total;
        e.mean_exec_time_ms = mean;
        e.min_exec_time_ms = min;
        e.max_exec_time_ms = max;
        e.rows = rows;
        return e;
    };
    // Times may arrive as decimal, double, signed or unsigned: 2500000000 / 1000000000.0 is read
    // as 2.5, and CAST(3 AS UNSIGNED) as 3. The count is stricter, since an unsigned 3 in calls
    // gives 0. Text such as '2.5', binary, a date or NULL gives 0 for a time, and binary or NULL
    // gives an empty string for a text. An absent column acts the same way, and QUERY does not
    // stand in for query.
    const std::vector<Case> cases = {
        {"picoseconds to milliseconds",
         "SELECT 'SELECT ? FROM t' AS query, 'shop' AS user, CAST(3 AS SIGNED) AS calls, (2500000000 / 1000000000.0) "
         "AS total_exec_time_ms, (1250000000 / 1000000000.0) AS mean_exec_time_ms, (500000000 / 1000000000.0) AS "
         "min_exec_time_ms, (2000000000 / 1000000000.0) AS max_exec_time_ms, CAST(7 AS SIGNED) AS rows_sent, "
         "CAST(9 AS SIGNED) AS rows_returned",
         entry("SELECT ? FROM t", "shop", 3, 2.5, 1.25, 0.5, 2.0, 7), 9},
        {"nanoseconds to milliseconds",
         "SELECT 'q' AS query, '' AS user, (1500000 / 1000000.0) AS total_exec_time_ms, 1.5e0 AS mean_exec_time_ms, "
         "2 AS min_exec_time_ms, CAST(3 AS UNSIGNED) AS max_exec_time_ms",
         entry("q", "", 0, 1.5, 1.5, 2, 3, 0), 0},
        {"NULLs and other types give the fallbacks",
         "SELECT NULL AS query, CAST('shop' AS BINARY) AS user, CAST(3 AS UNSIGNED) AS calls, '2.5' AS "
         "total_exec_time_ms, NULL AS mean_exec_time_ms, CAST(0x01 AS BINARY) AS min_exec_time_ms, NOW() AS "
         "max_exec_time_ms, 2.5 AS rows_sent, NULL AS rows_returned",
         entry("", "", 0, 0, 0, 0, 0, 0), 0},
        {"columns found by exact name",
         "SELECT 'q' AS QUERY, 'u' AS User, CAST(3 AS SIGNED) AS calls_, CAST(7 AS SIGNED) AS `rows`",
         entry("", "", 0, 0, 0, 0, 0, 0), 0},
    };
    for (const auto &c : cases) {
        auto rows = admin_->query(c.select);
        ASSERT_TRUE(rows) << c.label << ": " << rows.error().message;
        const auto mysql = query_stats_entry_from_row(*rows, 0);
        auto tidb_expected = c.mysql;
        // Only the row count differs between the readers: the first case expects 7 from rows_sent
        // and 9 from rows_returned.
        tidb_expected.rows = c.tidb_rows;
        const auto tidb = tidb::tidb_query_stats_entry_from_row(*rows, 0);
        for (const auto &[read, expected] : {std::pair{mysql, c.mysql}, std::pair{tidb, tidb_expected}}) {
            EXPECT_EQ(read.query, expected.query) << c.label;
            EXPECT_EQ(read.user, expected.user) << c.label;
            EXPECT_EQ(read.calls, expected.calls) << c.label;
            EXPECT_DOUBLE_EQ(read.total_exec_time_ms, expected.total_exec_time_ms) << c.label;
            EXPECT_DOUBLE_EQ(read.mean_exec_time_ms, expected.mean_exec_time_ms) << c.label;
            EXPECT_DOUBLE_EQ(read.min_exec_time_ms, expected.min_exec_time_ms) << c.label;
            EXPECT_DOUBLE_EQ(read.max_exec_time_ms, expected.max_exec_time_ms) << c.label;
            EXPECT_EQ(read.rows, expected.rows) << c.label;
            EXPECT_EQ(read.queryid, std::nullopt);
            EXPECT_EQ(read.total_plan_time_ms, std::nullopt);
            EXPECT_EQ(read.mean_plan_time_ms, std::nullopt);
        }
    }
}

// Space around the value is dropped, the no-break and em spaces included, and ON matches in either
// case. What remains must match whole, so "11", "ONN" and "true" are off.
TEST(TidbStatementSummary, EnabledOnlyForOneOrOn) {
    struct Case {
        const char *value;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"ON", true},   {"on", true},      {"oN", true}, {"1", true},     {"  ON \t\n", true}, {"\u00a0ON\u2003", true},
        {"OFF", false}, {"0", false},      {"", false},  {"true", false}, {"o n", false},      {"ONN", false},
        {"11", false},  {"\u00a0", false},
    };
    for (const auto &c : cases) EXPECT_EQ(tidb::stmt_summary_enabled(c.value), c.enabled) << '"' << c.value << '"';
    // Pins the length in bytes, so a rewording of equal length would pass.
    EXPECT_EQ(std::string_view(tidb::stmt_summary_disabled_message).size(), 208u);
}

TEST_F(MysqlServerTest, TidbQueryStatisticsFailWhenTheServerLacksTheVariable) {
    // MariaDB knows no tidb_enable_stmt_summary: a failing probe is the call's failure, not "disabled".
    auto stats = run(driver(DbType::TiDb)->get_query_stats());
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error().message,
              "error returned from database: 1193 (HY000): Unknown system variable 'tidb_enable_stmt_summary'");
}

}  // namespace
}  // namespace morvex::db::mysql_common

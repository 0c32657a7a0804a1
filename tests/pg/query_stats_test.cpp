// Statement statistics against the real server: with pg_stat_statements in the connection's own
// database every recorded statement with its counters, without it the "missing" answer and nothing
// more sent; the statement chosen by the server's version; CockroachDB's fixed answer with nothing
// sent at all.
#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/pg_common/query_stats.hpp"
#include "pg/monitoring_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::MonitoringTest;

// The tests call get_query_stats() on a driver and check two things: the record it returns and,
// through sent(), the exact list of statements that reached the server on the way. A driver first
// asks for the extension, then for the server's version, and only then for the statistics, so a
// shorter list shows where a call stopped. Two tests go below that path and check the choice of
// statement and the reading of a single row on their own. Statements made by a test are found
// again by a unique mark in their text.
class QueryStatsTest : public MonitoringTest {};

// A mark that no earlier run on the same server left in its statistics.
std::string fresh_mark() {
    // The process id separates suites running at the same time and the clock separates calls
    // within one. The result has only lower-case letters, digits and underscores, so it can stand
    // as a column alias without quotes.
    return fmt::format("morvex_probe_{}_{}", ::getpid(), std::chrono::steady_clock::now().time_since_epoch().count());
}

// Returns the first match as a pointer into `stats`, so it is valid only while that record lives
// unchanged; null when no entry holds the fragment.
const records::QueryStatsEntry *entry_with(const records::QueryStats &stats, const std::string &fragment) {
    for (const auto &entry : stats.entries)
        if (entry.query.find(fragment) != std::string::npos) return &entry;
    return nullptr;
}

// The version is the server's numeric form, where 150004 means 15.4. The limit is 130000: that
// value takes the newer names and 129999 does not. Text that is not wholly a 32-bit integer, such
// as "15.4" or one with a space around it, takes the older statement, as does a missing version.
TEST(QueryStatsStatement, TheNewerColumnNamesFromVersion13On) {
    const struct {
        const char *label;
        std::optional<std::string> version;
        bool newer;
    } cases[] = {
        {"this server's kind of version", "150004", true},
        {"exactly 13", "130000", true},
        {"a sign before it", "+130000", true},
        {"just below 13", "129999", false},
        {"PostgreSQL 12", "120017", false},
        {"not readable as text", std::nullopt, false},
        {"empty", "", false},
        {"a leading space", " 150004", false},
        {"a trailing space", "150004 ", false},
        {"a version string", "15.4", false},
        {"too large for 32 bits", "99999999999", false},
        {"negative", "-150004", false},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(query_stats_statement_for(c.version), c.newer ? query_stats_query : query_stats_query_before_13)
            << c.label;
}

TEST_F(QueryStatsTest, AnEntryRowNeverFailsAndTakesItsFallbacks) {
    // What a row with nothing usable becomes: texts are empty and counters 0, but queryid and the
    // two planning times are null, because for them "unknown" differs from 0.
    const char *every_fallback =
        R"({"query":"","queryid":null,"user":"","calls":0,"total_exec_time_ms":0.0,"mean_exec_time_ms":0.0,)"
        R"("min_exec_time_ms":0.0,"max_exec_time_ms":0.0,"rows":0,"shared_blks_hit":0,"shared_blks_read":0,)"
        R"("cache_hit_ratio":0.0,"total_plan_time_ms":null,"mean_plan_time_ms":null})";
    // The first queryid is one past 2^53 in size, so passing through a double would turn its last
    // digit from 3 into 2. In the last case every column holds a value, but of a type near the
    // expected one, such as int4 for a count or int8 for a time; each must fall back instead of
    // being converted.
    const struct {
        const char *label;
        const char *select;
        const char *expected;
    } cases[] = {
        {"every value readable",
         "SELECT 'SELECT $1' AS query, -9007199254740993::int8 AS queryid, 'ann'::name AS username, 3::int8 AS calls, "
         "1.5::float8 AS total_exec_time_ms, 0.5::float8 AS mean_exec_time_ms, 0.25::float8 AS min_exec_time_ms, "
         "0.75::float8 AS max_exec_time_ms, 3::int8 AS rows, 9::int8 AS shared_blks_hit, 1::int8 AS "
         "shared_blks_read, 90::float8 AS cache_hit_ratio, 0.125::float8 AS total_plan_time_ms, "
         "0::float8 AS mean_plan_time_ms",
         R"({"query":"SELECT $1","queryid":-9007199254740993,"user":"ann","calls":3,"total_exec_time_ms":1.5,)"
         R"("mean_exec_time_ms":0.5,"min_exec_time_ms":0.25,"max_exec_time_ms":0.75,"rows":3,"shared_blks_hit":9,)"
         R"("shared_blks_read":1,"cache_hit_ratio":90.0,"total_plan_time_ms":0.125,"mean_plan_time_ms":0.0})"},
        {"NULLs everywhere",
         "SELECT NULL::text AS query, NULL::int8 AS queryid, NULL::name AS username, NULL::int8 AS calls, "
         "NULL::float8 AS total_exec_time_ms, NULL::float8 AS mean_exec_time_ms, NULL::float8 AS min_exec_time_ms, "
         "NULL::float8 AS max_exec_time_ms, NULL::int8 AS rows, NULL::int8 AS shared_blks_hit, NULL::int8 AS "
         "shared_blks_read, NULL::float8 AS cache_hit_ratio, NULL::float8 AS total_plan_time_ms, "
         "NULL::float8 AS mean_plan_time_ms",
         every_fallback},
        {"only int8 and float8 are taken",
         "SELECT 1 AS query, 7::int4 AS queryid, 2 AS username, 3::int4 AS calls, 1.5::numeric AS "
         "total_exec_time_ms, 0.5::float4 AS mean_exec_time_ms, '1' AS min_exec_time_ms, 2::int8 AS "
         "max_exec_time_ms, 3::numeric AS rows, 9::int2 AS shared_blks_hit, 1::float8 AS shared_blks_read, "
         "90::int4 AS cache_hit_ratio, 1::numeric AS total_plan_time_ms, 'x' AS mean_plan_time_ms",
         every_fallback},
    };
    // The rows come from plain SELECTs, so types and NULLs can be chosen freely; the aliases must
    // match the column names the reader looks up.
    for (const auto &c : cases) {
        const auto rows = rows_of(c.select);
        EXPECT_EQ(records::to_json_text(query_stats_entry_from_pg_row(rows, 0)), c.expected) << c.label;
    }
}

TEST_F(QueryStatsTest, WithTheExtensionEveryRecordedStatementIsListed) {
    const auto mark = fresh_mark();
    // The mark is an alias, not a constant, so it survives when the server replaces constants by
    // parameters, and the entry can be found by it.
    const auto probe = "SELECT count(*) AS " + mark + " FROM generate_series(1, 2000)";
    for (int call = 0; call < 3; ++call) ASSERT_EQ(value(probe), "2000");
    auto &driver = driver_on(records::DbType::Postgres, database_);

    Result<records::QueryStats> stats = records::QueryStats{};
    // The order is part of the check: the extension decides whether to go on, and the version
    // decides which statement follows.
    EXPECT_EQ(sent([&] { stats = run(driver.get_query_stats()); }),
              (std::vector<std::string>{stats_extension_query, server_version_query, query_stats_query}));
    ASSERT_TRUE(stats.ok()) << stats.message();
    EXPECT_TRUE(stats->available);
    EXPECT_EQ(stats->kind, records::QueryStatsKind::Available);
    EXPECT_EQ(stats->message, std::nullopt);

    const auto *entry = entry_with(*stats, mark);
    ASSERT_NE(entry, nullptr);
    // The server records the statement with its constants as parameters.
    EXPECT_EQ(entry->query, "SELECT count(*) AS " + mark + " FROM generate_series($1, $2)");
    EXPECT_EQ(entry->user, server_.user);
    EXPECT_EQ(entry->calls, 3);
    // Each of the three calls returned a single row holding the count, so this is 3 and not 6000.
    EXPECT_EQ(entry->rows, 3);
    EXPECT_TRUE(entry->queryid.has_value());
    EXPECT_GT(entry->total_exec_time_ms, 0.0);
    EXPECT_LE(entry->min_exec_time_ms, entry->mean_exec_time_ms);
    EXPECT_LE(entry->mean_exec_time_ms, entry->max_exec_time_ms);
    // The mean is a rounded quotient, so multiplying it back is compared within a tolerance.
    EXPECT_NEAR(entry->mean_exec_time_ms * 3, entry->total_exec_time_ms, 1e-6);
    // This server is 13 or newer: planning times are the server's, 0 while it does not track them.
    EXPECT_EQ(entry->total_plan_time_ms, 0.0);
    EXPECT_EQ(entry->mean_plan_time_ms, 0.0);

    for (std::size_t at = 0; at < stats->entries.size(); ++at) {
        const auto &e = stats->entries[at];
        const auto blocks = e.shared_blks_hit + e.shared_blks_read;
        // With 9 blocks hit and 1 read the ratio is 90. A statement that touched no blocks must
        // give 0, where a plain division would give no number.
        EXPECT_NEAR(e.cache_hit_ratio, blocks > 0 ? 100.0 * e.shared_blks_hit / blocks : 0.0, 1e-9) << e.query;
        // The list is ordered by total time, longest first; the first entry has nothing before it
        // to compare with.
        if (at > 0) {
            EXPECT_GE(stats->entries[at - 1].total_exec_time_ms, e.total_exec_time_ms) << at;
        }
    }
    // Some statement read blocks and some did not, so both sides of the ratio were seen.
    const auto reads_blocks = [](const auto &e) { return e.shared_blks_hit + e.shared_blks_read > 0; };
    EXPECT_TRUE(std::any_of(stats->entries.begin(), stats->entries.end(), reads_blocks));
    EXPECT_TRUE(std::any_of(stats->entries.begin(), stats->entries.end(), std::not_fn(reads_blocks)));
}

TEST_F(QueryStatsTest, AStatementOfADroppedRoleHasNoUser) {
    const auto mark = fresh_mark();
    const auto role = plain_role("gone", "gone-secret");
    {
        auto &session = open_session(role, "gone-secret");
        EXPECT_EQ(scalar(session, "SELECT 1 AS " + mark), "1");
        // Removes the session just opened before its role is dropped. `session` refers to it, so
        // the block ends here and the reference cannot be used afterwards.
        sessions_.pop_back();
    }
    // The statistics keep the role's id, not its name. Once the role is gone the id matches
    // nobody, and the entry stays with an empty user.
    prepare("DROP ROLE " + quoted_identifier(role));
    auto stats = run(driver_on(records::DbType::Postgres, database_).get_query_stats());
    ASSERT_TRUE(stats.ok()) << stats.message();
    const auto *entry = entry_with(*stats, mark);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->user, "");
    EXPECT_EQ(entry->calls, 1);
}

TEST_F(QueryStatsTest, WithoutTheExtensionInItsOwnDatabaseTheAnswerSaysHowToEnableIt) {
    // The test's database has the extension; this one, where the driver's main pool is, has not.
    auto &driver = driver_on(records::DbType::Postgres, extra_database("nostats"));
    Result<records::QueryStats> stats = records::QueryStats{};
    EXPECT_EQ(sent([&] { stats = run(driver.get_query_stats()); }), std::vector<std::string>{stats_extension_query})
        << "neither the version nor the statistics are asked for";
    // A missing extension is an answer with available false, not an error, so the call itself
    // succeeds.
    ASSERT_TRUE(stats.ok()) << stats.message();
    EXPECT_EQ(records::to_json_text(*stats),
              R"({"available":false,"kind":"pg_stat_statements_missing","message":"The pg_stat_statements )"
              R"(extension is not installed. To enable it:\n\n1. Add to postgresql.conf:\n   )"
              R"(shared_preload_libraries = 'pg_stat_statements'\n\n2. Restart PostgreSQL\n\n3. Run in your )"
              R"(database:\n   CREATE EXTENSION pg_stat_statements;","entries":[]})");
}

TEST_F(QueryStatsTest, CockroachAnswersTheSameFixedRecordWithoutAskingTheServer) {
    // The second round shows that the first left nothing behind that changes the answer or causes
    // a statement to be sent.
    for (int call = 0; call < 2; ++call) {
        Result<records::QueryStats> stats = records::QueryStats{};
        EXPECT_EQ(sent([&] { stats = run(cockroach_->get_query_stats()); }), std::vector<std::string>{});
        ASSERT_TRUE(stats.ok()) << stats.message();
        EXPECT_EQ(records::to_json_text(*stats),
                  R"({"available":false,"kind":"engine_unsupported","message":"Query statistics )"
                  R"((pg_stat_statements) are not available in CockroachDB. Use the CockroachDB Admin UI for )"
                  R"(query insights.","entries":[]})");
    }
}

TEST_F(QueryStatsTest, AStatementTheServerRefusesFailsTheCallWithItsText) {
    // The plain role can still see that the extension exists, so the call gets past that check and
    // is refused at the statistics themselves.
    prepare("REVOKE ALL ON pg_stat_statements FROM PUBLIC");
    auto &plain = driver_as_plain_role();
    auto refused = run(plain.get_query_stats());
    EXPECT_EQ(refused.ok() ? "succeeded" : refused.message(),
              "error returned from database: permission denied for view pg_stat_statements");

    // No connection to be had: the main pool's database is gone.
    const auto lost = extra_database("lost");
    // The driver is made while the database still exists and the database is dropped afterwards,
    // so the failure arises in the call under test and not while the driver is set up.
    auto &orphan = driver_on(records::DbType::Postgres, lost);
    drop_database(*admin_, lost);
    auto failed = run(orphan.get_query_stats());
    EXPECT_EQ(failed.ok() ? "succeeded" : failed.message(),
              fmt::format("error returned from database: database \"{}\" does not exist", lost));
}

}  // namespace
}  // namespace morvex::db::pg_common

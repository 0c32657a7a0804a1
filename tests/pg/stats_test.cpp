// Database snapshots and table statistics against the real test server: the counters of the
// connection's own database moving by exactly the work done, session counts that include the
// counting session, the server's clock, a plain, a partitioned (with a sub-partitioned partition), an
// empty partitioned and a never-analyzed table, a materialized view, what is not found and how
// it is worded, and CockroachDB's reduced forms with the statements both kinds send.
#include <string>
#include <vector>

#include "db/table_not_found.hpp"
#include "pg/own_database_fixture.hpp"
#include "records/json_write.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::OwnDatabaseTest;

// The query texts here are compared with what was sent character by character, spaces included, so
// a change to the driver's SQL must be made here too. This one has no filter on the database: it
// counts the sessions of the whole server.
const std::string session_counts_query =
    "SELECT count(*) FILTER (WHERE state = 'active') AS active, count(*) FILTER (WHERE state = 'idle') AS idle, "
    "count(*) FILTER (WHERE state = 'idle in transaction') AS idle_tx, count(*) AS total FROM pg_stat_activity";
const std::string counters_query =
    "SELECT COALESCE(xact_commit, 0) AS xact_commit, COALESCE(xact_rollback, 0) AS xact_rollback, "
    "COALESCE(tup_inserted, 0) AS tup_inserted, COALESCE(tup_updated, 0) AS tup_updated, COALESCE(tup_deleted, 0) "
    "AS tup_deleted, COALESCE(tup_fetched, 0) AS tup_fetched, COALESCE(blks_read, 0) AS blks_read, "
    "COALESCE(blks_hit, 0) AS blks_hit FROM pg_stat_database WHERE datname = current_database()";
// now() is the start of the statement's transaction, so sent on its own it falls between two clock
// reads made around the snapshot.
const std::string clock_query = "SELECT CAST(EXTRACT(EPOCH FROM now()) * 1000 AS FLOAT8) AS ts";

// Schema and table are bound, not quoted into the text, so they match exactly. relkind lets
// through ordinary tables (r), partitioned ones (p) and materialized views (m); views, sequences
// and indexes count as not found.
const std::string lookup_query = "SELECT c.oid::bigint AS oid, c.relkind::text AS relkind, c.relname AS relname\n"
                                 "             FROM pg_class c\n"
                                 "             JOIN pg_namespace n ON n.oid = c.relnamespace AND n.nspname = $1\n"
                                 "             WHERE c.relname = $2 AND c.relkind IN ('r', 'p', 'm')";
const std::string totals_head = "WITH leaves AS (";
// Follows the head and one of the two leaf queries. Each figure has its own answer to missing
// data: GREATEST lifts an estimate of -1 to 0, the LEFT JOIN keeps a leaf without a statistics
// row, COALESCE gives 0 when there is no leaf at all, and MAX stays NULL when nothing was vacuumed
// or analyzed.
const std::string totals_tail =
    ")\n"
    "             SELECT\n"
    "               COALESCE(SUM(GREATEST(c.reltuples, 0))::bigint, 0)        AS row_count,\n"
    "               pg_size_pretty(COALESCE(SUM(pg_total_relation_size(c.oid)), 0)) AS total_size,\n"
    "               pg_size_pretty(COALESCE(SUM(pg_indexes_size(c.oid)), 0))         AS index_size,\n"
    "               pg_size_pretty(COALESCE(SUM(pg_relation_size(c.oid)), 0))        AS data_size,\n"
    "               MAX(s.last_vacuum)::text                                  AS last_vacuum,\n"
    "               MAX(s.last_analyze)::text                                 AS last_analyze,\n"
    "               COALESCE(SUM(s.n_dead_tup), 0)::bigint                    AS dead_tuples,\n"
    "               COALESCE(SUM(s.n_live_tup), 0)::bigint                    AS live_tuples\n"
    "             FROM leaves l\n"
    "             JOIN pg_class c ON c.oid = l.oid\n"
    "             LEFT JOIN pg_stat_user_tables s ON s.relid = c.oid";
const std::string own_leaf = "SELECT $1::oid AS oid";
// pg_partition_tree also returns the root and the partitioned levels between; the relkind
// condition drops them. For parted below, p1, p2a and p2b remain while parted and p2 go.
const std::string partition_leaves = "SELECT pt.relid::oid AS oid\n"
                                     "             FROM pg_partition_tree($1::oid) pt\n"
                                     "             JOIN pg_class c ON c.oid = pt.relid\n"
                                     "             WHERE c.relkind = 'r'";
// One statement instead of lookup and totals, with no sizes or vacuum times. Only relkind r is
// accepted, so partitioned tables and materialized views yield no row.
const std::string cockroach_query =
    "SELECT c.relname AS table_name, GREATEST(c.reltuples, 0)::bigint AS row_count FROM pg_class c JOIN pg_namespace "
    "n ON n.oid = c.relnamespace AND n.nspname = $1 WHERE c.relname = $2 AND c.relkind = 'r'";

// The odd schema as an SQL identifier, its inner quote doubled, for building statements. The
// driver is given the bare odd_schema instead; mixing the two up would name another schema.
const std::string odd = "\"Sch ö\"\"q;--\"";

// Both drivers the tests use, the PostgreSQL and the CockroachDB one, work on the same PostgreSQL
// database, so differences between their answers come from the driver and not from the data.
class StatsTest : public OwnDatabaseTest {
protected:
    // The server's clock now, in milliseconds since the epoch.
    double server_now_ms() { return std::stod(value("SELECT (EXTRACT(EPOCH FROM clock_timestamp()) * 1000)::text")); }

    // Statistics as JSON text, or the message after "error: ", so that found and missing tables
    // are checked with one string comparison and a failure can't pass for a result.
    std::string stats_text(DatabaseDriver &driver, const std::string &schema, const std::string &table) {
        auto stats = run(driver.get_table_stats(database_, schema, table));
        if (!stats) return "error: " + stats.message();
        return records::to_json_text(*stats);
    }

    // A driver's snapshot, the statements it sent, and that its time lies between the server's
    // clock read just before and just after it.
    struct Snapshot {
        records::DatabaseStats stats;
        std::vector<std::string> statements;
    };
    Snapshot snapshot(DatabaseDriver &driver) {
        Snapshot taken;
        const double earliest = server_now_ms();
        // The ASSERT leaves only this lambda, so after a failed call the checks below still run,
        // with stats never filled in.
        taken.statements = sent([&] {
            auto stats = run(driver.get_database_stats());
            ASSERT_TRUE(stats.ok()) << stats.message();
            taken.stats = *stats;
        });
        EXPECT_GE(taken.stats.timestamp_ms, earliest);
        EXPECT_LE(taken.stats.timestamp_ms, server_now_ms());
        return taken;
    }

    // The queries write a NULL time as the word NULL; here it becomes a bare JSON null, while a
    // real time gets its quotes.
    static std::string text_or_null(const std::string &text) { return text == "NULL" ? "null" : '"' + text + '"'; }
};

// Names go in unquoted and unescaped, so empty ones leave just the dot, and a dot inside a name
// can't be told from the separator.
TEST(TableNotFoundError, PutsBothNamesInAsGiven) {
    EXPECT_EQ(table_not_found_error("public", "Orders").message, "Table public.Orders not found");
    EXPECT_EQ(table_not_found_error("Sch ö\"q", "a.b").message, "Table Sch ö\"q.a.b not found");
    EXPECT_EQ(table_not_found_error("", "").message, "Table . not found");
}

TEST_F(StatsTest, TheSnapshotCountsTheOwnDatabasesWorkOnTheServersClock) {
    prepare("CREATE TABLE work (i int)");
    // Creating the table also writes catalog rows that the database counters include. Without this
    // report they could arrive after the first snapshot and spoil the exact differences.
    prepare("SELECT pg_stat_force_next_flush()");
    auto postgres = driver_on_own_database(records::DbType::Postgres);
    auto cockroach = driver_on_own_database(records::DbType::CockroachDb);
    const auto before = run(postgres->get_database_stats());
    ASSERT_TRUE(before.ok()) << before.message();

    // Every statement on its own, the last one making the session report its counts before it
    // answers.
    for (const char *statement :
         {"INSERT INTO work SELECT generate_series(1, 3)", "UPDATE work SET i = i + 10 WHERE i < 3",
          "DELETE FROM work WHERE i = 3", "BEGIN", "SELECT 1", "ROLLBACK", "SELECT pg_stat_force_next_flush()"})
        prepare(statement);
    // A session of the test's own idle inside a transaction.
    auto waiting = connect();
    ASSERT_TRUE(run(waiting->execute_discarding("BEGIN")).ok());
    ASSERT_TRUE(run(waiting->execute_discarding("SELECT 1")).ok());

    const auto after = snapshot(*postgres);
    EXPECT_EQ(after.statements, (std::vector<std::string>{session_counts_query, counters_query, clock_query}));
    const auto &stats = after.stats;
    // The rows 1, 2, 3 are inserted; i < 3 matches 1 and 2, which become 11 and 12; the delete
    // then finds only 3. That makes 3, 2 and 1.
    EXPECT_EQ(stats.tup_inserted - before->tup_inserted, 3);
    EXPECT_EQ(stats.tup_updated - before->tup_updated, 2);
    EXPECT_EQ(stats.tup_deleted - before->tup_deleted, 1);
    EXPECT_EQ(stats.xact_rollback - before->xact_rollback, 1);
    // INSERT, UPDATE, DELETE and the last SELECT commit once each, which makes 4; other sessions
    // of this database, such as the driver's own, may add more, hence no exact number.
    EXPECT_GE(stats.xact_commit - before->xact_commit, 4);
    EXPECT_GT(stats.tup_fetched, before->tup_fetched);
    EXPECT_GT(stats.blks_hit + stats.blks_read, 0);
    // The counting session is active; the waiting one idle in its transaction; the test's own idle.
    EXPECT_GE(stats.active_connections, 1);
    EXPECT_GE(stats.idle_in_transaction, 1);
    EXPECT_GE(stats.idle_connections, 1);
    // Not an equality: background processes have no state and aborted transactions another one,
    // yet total counts them.
    EXPECT_GE(stats.total_connections, stats.active_connections + stats.idle_connections + stats.idle_in_transaction);

    const auto reduced = snapshot(*cockroach);
    EXPECT_EQ(reduced.statements, (std::vector<std::string>{session_counts_query, clock_query}));
    const auto &counts = reduced.stats;
    // These stay 0 although the database did the same work as above, because this driver sends no
    // counters query.
    for (const auto counter : {counts.xact_commit, counts.xact_rollback, counts.tup_inserted, counts.tup_updated,
                               counts.tup_deleted, counts.tup_fetched, counts.blks_read, counts.blks_hit})
        EXPECT_EQ(counter, 0);
    EXPECT_GE(counts.active_connections, 1);
    EXPECT_GE(counts.idle_in_transaction, 1);
}

TEST_F(StatsTest, TableStatisticsSumTheLeavesThatHoldTheRows) {
    // The session reports its row counts before it answers; a vacuum or analyze that came before
    // the report would see its counts added on top of what it measured.
    const std::string flush = "SELECT pg_stat_force_next_flush()";
    // Rows 0 to 199 land as 100 in p1 and 50 each in p2a and p2b, the leaves under p2. p2a is only
    // analyzed, so its vacuum time is NULL and the maximum must pass over it. "Plain" loses ten
    // rows after its VACUUM ANALYZE, which leaves them behind as dead tuples.
    for (const auto &statement : std::vector<std::string>{
             "CREATE TABLE " + odd + ".\"Plain\" (id int PRIMARY KEY, v text)",
             "INSERT INTO " + odd + ".\"Plain\" SELECT i, repeat('x', 100) FROM generate_series(1, 100) i",
             flush,
             "VACUUM ANALYZE " + odd + ".\"Plain\"",
             "DELETE FROM " + odd + ".\"Plain\" WHERE id <= 10",
             "CREATE TABLE " + odd + ".parted (id int, v text) PARTITION BY RANGE (id)",
             "CREATE TABLE " + odd + ".p1 PARTITION OF " + odd + ".parted FOR VALUES FROM (0) TO (100)",
             "CREATE TABLE " + odd + ".p2 PARTITION OF " + odd +
                 ".parted FOR VALUES FROM (100) TO (200) PARTITION BY RANGE (id)",
             "CREATE TABLE " + odd + ".p2a PARTITION OF " + odd + ".p2 FOR VALUES FROM (100) TO (150)",
             "CREATE TABLE " + odd + ".p2b PARTITION OF " + odd + ".p2 FOR VALUES FROM (150) TO (200)",
             "CREATE INDEX ON " + odd + ".parted (v)",
             "INSERT INTO " + odd + ".parted SELECT i, 'v' || i FROM generate_series(0, 199) i",
             flush,
             "VACUUM ANALYZE " + odd + ".p1",
             "ANALYZE " + odd + ".p2a",
             "VACUUM " + odd + ".p2b",
             "ANALYZE " + odd + ".p2b",
             "CREATE TABLE " + odd + ".never (id int)",
             "INSERT INTO " + odd + ".never SELECT generate_series(1, 5)",
             "CREATE TABLE " + odd + ".empty_parted (id int) PARTITION BY LIST (id)",
             "CREATE MATERIALIZED VIEW " + odd + ".mv AS SELECT generate_series(1, 7) AS n",
             flush,
             "VACUUM ANALYZE " + odd + ".mv",
             "CREATE VIEW " + odd + ".plain_view AS SELECT 1 AS one",
             flush,
         })
        prepare(statement);

    // What the server says of the leaves, read apart from the code under test.
    const auto figures = [&](const std::string &leaves) {
        // leaves is a list of SQL string literals separated by commas. The sizes are added first
        // and made readable after, as the driver's query does; adding up rounded texts would not
        // agree.
        return value("SELECT json_build_object('total', pg_size_pretty(sum(pg_total_relation_size(r))), 'index', "
                     "pg_size_pretty(sum(pg_indexes_size(r))), 'data', pg_size_pretty(sum(pg_relation_size(r))))::text "
                     "FROM unnest(ARRAY[" +
                     leaves + "]::regclass[]) r");
    };
    // The times can't be known beforehand, so they are read from the server; NULL comes out only
    // if no leaf has one.
    const auto latest = [&](const std::string &column, const std::string &leaves) {
        return text_or_null(value("SELECT coalesce(max(" + column +
                                  ")::text, 'NULL') FROM pg_stat_user_tables WHERE "
                                  "relid = ANY (ARRAY[" +
                                  leaves + "]::regclass[])"));
    };
    // The fields stand in the order of the driver's JSON, since texts are compared. The two times
    // go in without quotes here: text_or_null has already put them on or written null.
    const auto expected = [&](const std::string &name, int rows, const std::string &leaves, int dead, int live) {
        const auto sizes = nlohmann::json::parse(figures(leaves));
        return fmt::format(R"({{"table_name":"{}","row_count":{},"total_size":"{}","index_size":"{}",)"
                           R"("data_size":"{}","last_vacuum":{},"last_analyze":{},"dead_tuples":{},"live_tuples":{}}})",
                           name, rows, sizes.at("total").get<std::string>(), sizes.at("index").get<std::string>(),
                           sizes.at("data").get<std::string>(), latest("last_vacuum", leaves),
                           latest("last_analyze", leaves), dead, live);
    };
    const std::string plain = "'" + odd + ".\"Plain\"'";
    const std::string leaves = "'" + odd + ".p1', '" + odd + ".p2a', '" + odd + ".p2b'";

    // The row estimate is the catalog's (taken before the delete), the tuple counts the live ones.
    EXPECT_EQ(stats_text(*driver_, odd_schema, "Plain"), expected("Plain", 100, plain, 10, 90));
    // Both sides of the comparison above read the same view, so two nulls would agree; this makes
    // sure that a time was really there.
    EXPECT_NE(latest("last_vacuum", plain), "null");
    EXPECT_EQ(stats_text(*driver_, odd_schema, "parted"), expected("parted", 200, leaves, 0, 200));
    EXPECT_NE(latest("last_vacuum", leaves), "null");
    EXPECT_NE(latest("last_analyze", leaves), "null");
    // Never analyzed: the catalog's estimate is -1, reported as 0.
    EXPECT_EQ(value("SELECT reltuples::text FROM pg_class WHERE oid = '" + odd + ".never'::regclass"), "-1");
    // Estimate and tuple count part ways here: row_count 0 from the catalog, live_tuples 5 from
    // the statistics.
    EXPECT_EQ(stats_text(*driver_, odd_schema, "never"), expected("never", 0, "'" + odd + ".never'", 0, 5));
    // No partitions means no leaves: the sums fall back to 0, written as 0 bytes, and the times to
    // null. The table is still found, so this is no error.
    EXPECT_EQ(stats_text(*driver_, odd_schema, "empty_parted"),
              R"({"table_name":"empty_parted","row_count":0,"total_size":"0 bytes","index_size":"0 bytes",)"
              R"("data_size":"0 bytes","last_vacuum":null,"last_analyze":null,"dead_tuples":0,"live_tuples":0})");
    EXPECT_EQ(stats_text(*driver_, odd_schema, "mv"), expected("mv", 7, "'" + odd + ".mv'", 0, 7));

    const auto oid_of = [&](const std::string &relation) {
        return value("SELECT '" + odd + "." + relation + "'::regclass::oid::text");
    };
    // A sent statement reads as its text, then <- and the bound values separated by |. The oid
    // found by the lookup is what the second statement binds.
    EXPECT_EQ(sent([&] { (void)stats_text(*driver_, odd_schema, "Plain"); }),
              (std::vector<std::string>{lookup_query + " <- " + odd_schema + " | Plain",
                                        totals_head + own_leaf + totals_tail + " <- " + oid_of("\"Plain\"")}));
    EXPECT_EQ(sent([&] { (void)stats_text(*driver_, odd_schema, "parted"); }),
              (std::vector<std::string>{lookup_query + " <- " + odd_schema + " | parted",
                                        totals_head + partition_leaves + totals_tail + " <- " + oid_of("parted")}));
}

TEST_F(StatsTest, CockroachDbGivesNameAndRowEstimateOfOrdinaryTablesOnly) {
    for (const auto &statement : std::vector<std::string>{
             "CREATE TABLE " + odd + ".\"Plain\" (id int)",
             "INSERT INTO " + odd + ".\"Plain\" SELECT generate_series(1, 12)",
             "ANALYZE " + odd + ".\"Plain\"",
             "CREATE TABLE " + odd + ".never (id int)",
             "CREATE TABLE " + odd + ".parted (id int) PARTITION BY LIST (id)",
             "CREATE MATERIALIZED VIEW " + odd + ".mv AS SELECT 1 AS n",
         })
        prepare(statement);

    const auto statements = sent([&] {
        // 12 comes from the ANALYZE. What this driver doesn't ask for reads N/A for the sizes and
        // null for the rest, so no answer looks like a measured 0.
        EXPECT_EQ(stats_text(*cockroach_, odd_schema, "Plain"),
                  R"({"table_name":"Plain","row_count":12,"total_size":"N/A","index_size":"N/A",)"
                  R"("data_size":"N/A","last_vacuum":null,"last_analyze":null,"dead_tuples":null,"live_tuples":null})");
    });
    EXPECT_EQ(statements, std::vector<std::string>{cockroach_query + " <- " + odd_schema + " | Plain"});
    EXPECT_EQ(stats_text(*cockroach_, odd_schema, "never"),
              R"({"table_name":"never","row_count":0,"total_size":"N/A","index_size":"N/A",)"
              R"("data_size":"N/A","last_vacuum":null,"last_analyze":null,"dead_tuples":null,"live_tuples":null})");
    // Both exist, and the PostgreSQL driver would find them; the relkind condition turns them away
    // here.
    for (const char *table : {"parted", "mv"}) {
        EXPECT_EQ(stats_text(*cockroach_, odd_schema, table),
                  fmt::format("error: Table {}.{} not found", odd_schema, table));
    }
}

TEST_F(StatsTest, WhatTheLookupDoesNotFindIsNamedAsTheRequestGaveIt) {
    for (const auto &statement : std::vector<std::string>{
             "CREATE TABLE " + odd + ".\"Plain\" (id int PRIMARY KEY)",
             "CREATE VIEW " + odd + ".plain_view AS SELECT 1 AS one",
             "CREATE SEQUENCE " + odd + ".counter",
         })
        prepare(statement);
    struct Case {
        const char *label;
        std::string schema;
        std::string table;
    };
    // Views, sequences and indexes share pg_class with tables, so only relkind keeps them out;
    // Plain_pkey is the name PostgreSQL gives the primary key's index. The last name carries its
    // quotes as characters, since a bound value is not parsed as an identifier.
    const Case cases[] = {
        {"a name that differs in case only", odd_schema, "plain"},
        {"a schema that differs in case only", "sch ö\"q;--", "Plain"},
        {"a view", odd_schema, "plain_view"},
        {"a sequence", odd_schema, "counter"},
        {"an index", odd_schema, "Plain_pkey"},
        {"a missing schema", "nowhere", "Plain"},
        {"a name as quote_ident writes it", odd_schema, "\"Plain\""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string message = fmt::format("error: Table {}.{} not found", c.schema, c.table);
        EXPECT_EQ(stats_text(*driver_, c.schema, c.table), message);
        EXPECT_EQ(stats_text(*cockroach_, c.schema, c.table), message);
    }
    // The pool of a missing database fails first, with nothing looked up.
    const auto statements = sent([&] {
        const auto stats = run(driver_->get_table_stats("morvex_no_such_database", odd_schema, "Plain"));
        EXPECT_EQ(stats.message(), "error returned from database: database \"morvex_no_such_database\" does not exist");
    });
    EXPECT_TRUE(statements.empty());
}

}  // namespace
}  // namespace morvex::db::pg_common

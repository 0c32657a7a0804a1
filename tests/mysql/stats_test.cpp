// A table's statistics and the server's monitoring sample against the real MariaDB, through the
// drivers of the three kinds: exact counts and non-zero sizes read from the catalog's unsigned
// lengths, and the global counters moving with the work done between two samples. The size texts
// and the status readings are checked on their own where the server cannot show every case.
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "db/mysql_common/database_stats.hpp"
#include "db/mysql_common/driver.hpp"
#include "db/mysql_common/table_stats.hpp"
#include "mysql/mysql_fixture.hpp"

namespace morvex::db::mysql_common {
namespace {

using records::DbType;
using testing::MysqlServerTest;

// Each count is given with its whole expected text, so the unit, the number of decimals and the
// rounding are checked together: bytes and kB are shown whole, MB and larger with one decimal.
TEST(FormatBytes, UnitChosenFromTheUnroundedCountRoundingHalfToEven) {
    struct Case {
        std::optional<std::int64_t> count;
        const char *text;
    };
    // The shifted operand is 64 bits wide because shifting a 32-bit int by 40, as the tib line
    // would otherwise do, is undefined.
    constexpr std::int64_t mib = std::int64_t{1} << 20;
    constexpr std::int64_t gib = std::int64_t{1} << 30;
    constexpr std::int64_t tib = std::int64_t{1} << 40;
    // Exact halves go to the even digit: 1536 / 1024 = 1.5 gives 2, 2560 / 1024 = 2.5 also gives
    // 2, and 1310720 is 1.25 MB and gives 1.2. The unit is settled before rounding, so one byte
    // below 1 MB reads 1024 kB instead of 1.0 MB. TB is the last unit: 2^50 stays 1024.0 TB, and
    // the largest count, just under 2^63, rounds to 2^23 = 8388608.0 TB. Missing and negative
    // counts read like zero.
    const std::vector<Case> cases = {
        {std::nullopt, "0 B"},
        {-5, "0 B"},
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1 kB"},
        {1536, "2 kB"},
        {2560, "2 kB"},
        {mib - 1, "1024 kB"},
        {mib, "1.0 MB"},
        {1310720, "1.2 MB"},
        {1572864, "1.5 MB"},
        {5000000, "4.8 MB"},
        {gib - 1, "1024.0 MB"},
        {gib, "1.0 GB"},
        {tib, "1.0 TB"},
        {std::int64_t{1} << 50, "1024.0 TB"},
        {std::numeric_limits<std::int64_t>::max(), "8388608.0 TB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(format_bytes(c.count), c.text) << (c.count ? std::to_string(*c.count) : "missing");
}

TEST_F(MysqlServerTest, TableStatisticsOfATableWithRows) {
    prepare("CREATE TABLE items (id INT PRIMARY KEY, label VARCHAR(200), KEY by_label (label)) ENGINE=InnoDB");
    // seq_1_to_3000 is a virtual table of MariaDB's Sequence engine, so one statement yields 3000
    // rows. InnoDB keeps the primary key inside the data and counts only secondary indexes in
    // INDEX_LENGTH, which is why by_label must exist for a non-zero index size.
    prepare("INSERT INTO items SELECT seq, REPEAT('x', 150) FROM seq_1_to_3000");
    // The catalog's lengths come from stored statistics that can lag behind the insert; they are
    // refreshed before both the test and the driver read them.
    prepare("ANALYZE TABLE items");
    // The column name is spliced in as an identifier, and DATABASE() makes the query depend on a
    // session that has the test's database selected. A length that comes back as NULL makes stoll
    // throw, which fails the test.
    const auto length = [this](const char *column) {
        return std::stoll(value(fmt::format(
            "SELECT {} FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'items'",
            column)));
    };
    const auto data_length = length("DATA_LENGTH");
    const auto index_length = length("INDEX_LENGTH");
    // Without these two checks a zero length would let the size comparisons below pass on "0 B"
    // alone.
    ASSERT_GT(data_length, 0);
    ASSERT_GT(index_length, 0);

    for (const auto kind : {DbType::MariaDb, DbType::MySql, DbType::TiDb}) {
        // The schema argument is not this family's: the database qualifies the table.
        auto stats = run(driver(kind)->get_table_stats(database_, "no_such_schema", "items"));
        ASSERT_TRUE(stats) << stats.error().message;
        EXPECT_EQ(stats->table_name, "items");
        EXPECT_EQ(stats->row_count, 3000);
        EXPECT_EQ(stats->live_tuples, 3000);
        EXPECT_EQ(stats->data_size, format_bytes(data_length));
        EXPECT_EQ(stats->index_size, format_bytes(index_length));
        // The total must be formatted from the summed bytes, since adding rounded texts can
        // differ: 1536 and 1536 bytes read 2 kB each, but their sum of 3072 reads 3 kB.
        EXPECT_EQ(stats->total_size, format_bytes(data_length + index_length));
        EXPECT_NE(stats->data_size, "0 B") << "the catalog's unsigned lengths are read";
        // These fields are expected to be absent, not zero, so a reader can tell "not reported"
        // from a real count of 0.
        EXPECT_EQ(stats->last_vacuum, std::nullopt);
        EXPECT_EQ(stats->last_analyze, std::nullopt);
        EXPECT_EQ(stats->dead_tuples, std::nullopt);
    }
}

TEST_F(MysqlServerTest, TableStatisticsOfViewsOddNamesAndMissingTables) {
    // A doubled backtick inside a quoted identifier stands for one, so the table is really called
    // we`ird. That bare name is what the driver receives below, which leaves the quoting to the
    // driver.
    prepare("CREATE TABLE `we``ird` (id INT)");
    prepare("INSERT INTO `we``ird` VALUES (1), (2)");
    prepare("CREATE VIEW two AS SELECT id FROM `we``ird`");
    auto mariadb = driver();

    struct Case {
        const char *table;
        std::int64_t rows;
        bool sized;
    };
    // The view selects from the table, so both report 2 rows, but only the table has storage
    // behind it.
    for (const auto &c : {Case{"we`ird", 2, true}, Case{"two", 2, false}}) {
        auto stats = run(mariadb->get_table_stats(database_, "", c.table));
        ASSERT_TRUE(stats) << c.table << ": " << stats.error().message;
        EXPECT_EQ(stats->table_name, c.table);
        EXPECT_EQ(stats->row_count, c.rows) << c.table;
        EXPECT_EQ(stats->data_size != "0 B", c.sized) << c.table << ": " << stats->data_size;
        if (!c.sized) {
            EXPECT_EQ(stats->total_size, "0 B") << "a view has no lengths";
        }
    }

    // The message must carry the name as it was given, without the quoting needed in SQL; a name
    // containing a semicolon is just another table that does not exist.
    for (const char *missing : {"nope", "no`pe", "items; DROP TABLE two"}) {
        auto stats = run(mariadb->get_table_stats(database_, "", missing));
        ASSERT_FALSE(stats) << missing;
        EXPECT_EQ(stats.error().message, fmt::format("Table {}.{} not found", database_, missing));
    }
    // Counting through the view succeeds only while both the view and the table under it still
    // exist with their two rows.
    EXPECT_EQ(value("SELECT COUNT(*) FROM two"), "2");
}

// The table holds on to the rows it reads, so each case gets the SELECT of its own rows.
std::string status_rows_sql(const std::vector<std::pair<const char *, const char *>> &rows) {
    std::string sql;
    // Names and values are spliced in as SQL expressions, so callers write the quotes of a string
    // themselves and can pass a bare NULL. The pair NULL and '9' becomes SELECT NULL AS
    // Variable_name, '9' AS Value.
    for (const auto &[name, value] : rows) {
        if (!sql.empty()) sql += " UNION ALL ";
        sql += fmt::format("SELECT {} AS Variable_name, {} AS Value", name, value);
    }
    return sql;
}

TEST_F(MysqlServerTest, GlobalStatusValuesReadOnlyPlainSignedIntegers) {
    struct Case {
        const char *label;
        std::vector<std::pair<const char *, const char *>> rows;
        std::int64_t value;
    };
    // Zero is the answer both for a missing name and for a value that does not parse. One past the
    // largest therefore gives 0, not the maximum, and a blank or a decimal point rejects the whole
    // value instead of keeping the digits before it. In the exact-name case both rows hold 9, so a
    // comparison that ignored case or trailing blanks, as many SQL collations do, would show up as
    // 9.
    const std::vector<Case> cases = {
        {"plus sign", {{"'Com_commit'", "'+42'"}}, 42},
        {"minus sign", {{"'Com_commit'", "'-7'"}}, -7},
        {"largest", {{"'Com_commit'", "'9223372036854775807'"}}, std::numeric_limits<std::int64_t>::max()},
        {"smallest", {{"'Com_commit'", "'-9223372036854775808'"}}, std::numeric_limits<std::int64_t>::min()},
        {"one past the largest", {{"'Com_commit'", "'9223372036854775808'"}}, 0},
        {"leading blank", {{"'Com_commit'", "' 42'"}}, 0},
        {"trailing blank", {{"'Com_commit'", "'42 '"}}, 0},
        {"decimal point", {{"'Com_commit'", "'4.2'"}}, 0},
        {"lone sign", {{"'Com_commit'", "'+'"}}, 0},
        {"two signs", {{"'Com_commit'", "'+-4'"}}, 0},
        {"empty", {{"'Com_commit'", "''"}}, 0},
        {"NULL value", {{"'Com_commit'", "NULL"}}, 0},
        {"first match decides", {{"'Com_commit'", "'3'"}, {"'Com_commit'", "'4'"}}, 3},
        {"NULL name skipped", {{"NULL", "'9'"}, {"'Com_commit'", "'5'"}}, 5},
        {"names compared exactly", {{"'com_commit'", "'9'"}, {"'Com_commit '", "'9'"}}, 0},
        {"missing", {{"'Com_rollback'", "'9'"}}, 0},
    };
    for (const auto &c : cases) {
        auto rows = admin_->query(status_rows_sql(c.rows));
        ASSERT_TRUE(rows) << c.label << ": " << rows.error().message;
        EXPECT_EQ(global_status_value(*rows, "Com_commit"), c.value) << c.label;
    }
}

// Milliseconds since the epoch, with their fraction, to bracket timestamp_ms. The comparisons rely
// on the system clock not being set back during the test.
double now_ms() {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(MysqlServerTest, DatabaseStatisticsFollowTheServersCounters) {
    prepare("CREATE TABLE t (id INT PRIMARY KEY, n INT) ENGINE=InnoDB");
    auto mariadb = driver();
    auto tidb = driver(DbType::TiDb);
    const auto before_ms = now_ms();
    auto first = run(mariadb->get_database_stats());
    ASSERT_TRUE(first) << first.error().message;

    // The statements of a transaction must share one session. COMMIT and ROLLBACK are written out
    // because the server's Com_commit and Com_rollback count those statements, which autocommit
    // does not raise.
    prepare("START TRANSACTION");
    prepare("INSERT INTO t VALUES (1, 0), (2, 0), (3, 0), (4, 0), (5, 0)");
    prepare("COMMIT");
    prepare("UPDATE t SET n = 1 WHERE id <= 2");
    prepare("DELETE FROM t WHERE id = 5");
    prepare("START TRANSACTION");
    prepare("DELETE FROM t");
    prepare("ROLLBACK");
    prepare("SELECT * FROM t");

    auto second = run(mariadb->get_database_stats());
    ASSERT_TRUE(second) << second.error().message;
    // The counters belong to the whole server and other sessions may raise them too, so the
    // differences are only lower bounds.
    EXPECT_GE(second->xact_commit - first->xact_commit, 1);
    EXPECT_GE(second->xact_rollback - first->xact_rollback, 1);
    // MariaDB 10.6 and later no longer report InnoDB's row counters: those fields stay 0 there.
    if (value("SELECT COUNT(*) FROM information_schema.GLOBAL_STATUS WHERE VARIABLE_NAME = 'INNODB_ROWS_INSERTED'") ==
        "1") {
        // Five rows go in and two are changed. One deletion plus the four rolled back make 5, and
        // the final SELECT reads the 4 rows left.
        EXPECT_GE(second->tup_inserted - first->tup_inserted, 5);
        EXPECT_GE(second->tup_updated - first->tup_updated, 2);
        EXPECT_GE(second->tup_deleted - first->tup_deleted, 5) << "a deletion rolled back was counted too";
        EXPECT_GE(second->tup_fetched - first->tup_fetched, 4);
    } else {
        for (const auto counter : {second->tup_inserted, second->tup_updated, second->tup_deleted, second->tup_fetched})
            EXPECT_EQ(counter, 0);
    }
    EXPECT_GT(second->blks_hit - first->blks_hit, 0);
    // Only the running total is checked here, because the work between the samples may be served
    // from memory without a single disk read.
    EXPECT_GT(second->blks_read, 0);
    EXPECT_GE(second->blks_hit, second->blks_read) << "read requests include the reads";
    EXPECT_EQ(second->idle_in_transaction, 0);
    EXPECT_GE(first->timestamp_ms, before_ms);
    EXPECT_LE(second->timestamp_ms, now_ms());
    EXPECT_GE(second->timestamp_ms, first->timestamp_ms);

    // TiDB asks for the commit and rollback counters only.
    auto sample = run(tidb->get_database_stats());
    ASSERT_TRUE(sample) << sample.error().message;
    // This sample is taken later from the same server, so its cumulative counters cannot be below
    // those of the second one.
    EXPECT_GE(sample->xact_commit, second->xact_commit);
    EXPECT_GE(sample->xact_rollback, second->xact_rollback);
    // The server behind this driver has just reported non-zero block counters, so zeros here show
    // that they were not requested.
    for (const auto counter : {sample->tup_inserted, sample->tup_updated, sample->tup_deleted, sample->tup_fetched,
                               sample->blks_read, sample->blks_hit})
        EXPECT_EQ(counter, 0);
}

// The frame with the process list of a test: the sessions the monitoring sample counts.
class FixedActivityDriver final : public MySqlFamilyDriver {
public:
    FixedActivityDriver(Pool pool, Result<std::vector<records::SessionInfo>> sessions)
        : MySqlFamilyDriver(std::move(pool)), sessions_(std::move(sessions)) {}
    // Returning the member copies it, so repeated calls give the same list or the same error.
    Task<std::vector<records::SessionInfo>> get_server_activity() override { co_return sessions_; }

private:
    Result<std::vector<records::SessionInfo>> sessions_;
};

TEST_F(MysqlServerTest, DatabaseStatisticsCountSessionsByTheirCommand) {
    struct Case {
        const char *label;
        Result<std::vector<const char *>> states;
        std::int64_t total, idle, active;
    };
    // Only the exact text Sleep is idle and only Daemon is left out of both groups. In the first
    // case 6 sessions split into 2 idle and 3 active, Binlog Dump among them, so idle and active
    // need not add up to the total. An empty command counts as active.
    const std::vector<Case> cases = {
        {"daemon counted in the total only",
         std::vector<const char *>{"Daemon", "Sleep", "Sleep", "Query", "Query", "Binlog Dump"}, 6, 2, 3},
        {"other spellings of Sleep are active", std::vector<const char *>{"sleep", "Sleep ", "SLEEP", ""}, 4, 0, 4},
        {"no sessions", std::vector<const char *>{}, 0, 0, 0},
        {"process list refused", make_error("error returned from database: 1227 (42000): Access denied"), 0, 0, 0},
    };
    // Ensures at least one counted commit, so the last check of the loop holds even on a freshly
    // started server.
    prepare("START TRANSACTION");
    prepare("COMMIT");
    for (const auto &c : cases) {
        // A Result has to hold something from the start; both branches below replace this
        // placeholder.
        Result<std::vector<records::SessionInfo>> sessions = make_error("unset");
        if (c.states) {
            std::vector<records::SessionInfo> listed;
            for (const char *state : *c.states) listed.push_back(records::SessionInfo{.state = state});
            sessions = std::move(listed);
        } else {
            sessions = c.states.error();
        }
        // Each case opens its own pool because the driver takes it over. The counters come from
        // the real server through that pool, and only the session list is fixed.
        auto pool = run(MySqlFamilyDriver::open_pool(config(), SslMode::Disabled));
        ASSERT_TRUE(pool) << pool.error().message;
        FixedActivityDriver sampled(std::move(pool).value(), std::move(sessions));
        auto stats = run(sampled.get_database_stats());
        // A refused process list must not fail the sample: the call still succeeds, with the three
        // session counts at 0.
        ASSERT_TRUE(stats) << c.label << ": " << stats.error().message;
        EXPECT_EQ(stats->total_connections, c.total) << c.label;
        EXPECT_EQ(stats->idle_connections, c.idle) << c.label;
        EXPECT_EQ(stats->active_connections, c.active) << c.label;
        EXPECT_GT(stats->xact_commit, 0) << c.label << ": the counters are reported whatever the sessions";
    }
}

}  // namespace
}  // namespace morvex::db::mysql_common

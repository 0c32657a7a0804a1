// Table and statement statistics of the SQL Server driver against a scripted client: the exact
// statements sent, how their replies become records, and which failures end the operation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/mssql/stats.hpp"
#include "records/json_write.hpp"
#include "replying_client.hpp"

namespace morvex::db::mssql {
namespace {

// Names that need bracket and quote doubling.
constexpr auto db = "sh]op";
constexpr auto schema = "d'bo";
// Ends in a bracket on purpose: doubled and then closed, it gives three in a row, [o'k]]].
constexpr auto table = "o'k]";

// Inside brackets just the closing bracket is doubled; the single quotes in d'bo and o'k] stay as
// they are.
const std::string count_sql = "SELECT COUNT_BIG(*) AS c FROM [sh]]op].[d'bo].[o'k]]]";
// The names appear here in both forms: the database in brackets before each sys view, the schema
// and table as N'' strings, where the quote is doubled and the bracket is not. Pages are 8 KB,
// hence the factor. Index ids 0 and 1 are the heap or clustered index, which hold the data; higher
// ids are the other indexes. Spaces and line breaks count too, because the replying client finds
// its reply by the exact text.
const std::string size_sql =
    "SELECT\n               SUM(a.total_pages) * 8 AS total_kb,\n               SUM(CASE WHEN i.index_id <= 1 THEN "
    "a.used_pages * 8 ELSE 0 END) AS data_kb,\n               SUM(CASE WHEN i.index_id > 1 THEN a.used_pages * 8 "
    "ELSE 0 END) AS index_kb\n             FROM [sh]]op].sys.tables t\n             INNER JOIN [sh]]op].sys.schemas s "
    "ON t.schema_id = s.schema_id\n             INNER JOIN [sh]]op].sys.indexes i ON t.object_id = i.object_id\n"
    "             INNER JOIN [sh]]op].sys.partitions p ON i.object_id = p.object_id AND i.index_id = p.index_id\n"
    "             INNER JOIN [sh]]op].sys.allocation_units a ON p.partition_id = a.container_id\n"
    "             WHERE s.name = N'd''bo' AND t.name = N'o''k]'";

// Reads one row of the view the statistics come from, so a missing permission shows before the
// long statement is sent.
const std::string probe_sql = "SELECT TOP 1 1 AS probe FROM sys.dm_exec_query_stats";
// Offsets are in bytes of a two-byte text, so they are halved to give characters, and an end of -1
// means the end of the text. Worker times are in microseconds and are divided by 1000 for
// milliseconds. NULLIF turns the mean of a statement with no executions into NULL instead of a
// division by zero.
const std::string statistics_sql =
    "SELECT TOP 200 SUBSTRING(t.text, (qs.statement_start_offset/2)+1, ((CASE qs.statement_end_offset WHEN -1 THEN "
    "DATALENGTH(t.text) ELSE qs.statement_end_offset END - qs.statement_start_offset)/2) + 1) AS query, "
    "CAST(qs.query_hash AS BIGINT)                AS queryid, qs.execution_count                           AS calls, "
    "(qs.total_worker_time / 1000.0)              AS total_exec_time_ms, ((qs.total_worker_time * 1.0 / "
    "NULLIF(qs.execution_count, 0)) / 1000.0) AS mean_exec_time_ms, (qs.min_worker_time / 1000.0)                AS "
    "min_exec_time_ms, (qs.max_worker_time / 1000.0)                AS max_exec_time_ms, qs.total_rows               "
    "                 AS rows_count, qs.total_logical_reads                       AS shared_blks_hit, "
    "qs.total_physical_reads                      AS shared_blks_read, CASE WHEN (qs.total_logical_reads + "
    "qs.total_physical_reads) > 0 THEN qs.total_logical_reads * 100.0 / (qs.total_logical_reads + "
    "qs.total_physical_reads) ELSE 0 END                              AS cache_hit_ratio FROM sys.dm_exec_query_stats "
    "qs CROSS APPLY sys.dm_exec_sql_text(qs.sql_handle) t ORDER BY qs.total_worker_time DESC";

// Compared as a whole with the answer's message, so blank lines and the indent before GRANT count
// as well.
const std::string missing_permission_text =
    "The connecting login does not have VIEW SERVER STATE.\n\nAsk a sysadmin to run:\n"
    "\xE2\x80\x83GRANT VIEW SERVER STATE TO [<your_login>];\n\nWithout it, sys.dm_exec_query_stats is not readable.";

// The value is `unscaled` divided by ten to the power of `scale`: decimal(12'500'000, 6) is 12.5.
MssqlNumeric decimal(__int128 unscaled, std::uint8_t scale) { return MssqlNumeric{unscaled, scale}; }

// Inside a string SQL Server drops a backslash with the line break after it: both come through.
TEST(MssqlTableSizeStatement, ALineContinuationInANameReachesTheServerAsWritten) {
    EXPECT_TRUE(mssql_table_size_statement("shop", "d\\\r\nbo", "o\\\nk")
                    .ends_with("WHERE s.name = N'd\\\\\r\n\r\nbo' AND t.name = N'o\\\\\n\nk'"));
}

using TableStatsTest = ReplyingDriverTest;

TEST_F(TableStatsTest, CountsAndSizesTheTableByItsQuotedNames) {
    script_->replies[count_sql] = MssqlResultSet{{"c"}, {{MssqlBigInt{1234}}}};
    // The total is a column of its own: added up from the other two it would read 56 KB, not 72.
    script_->replies[size_sql] = MssqlResultSet{{"total_kb", "data_kb", "index_kb"},
                                                {{MssqlBigInt{72}, MssqlBigInt{40}, MssqlBigInt{16}}}};
    auto stats = run(driver_->get_table_stats(db, schema, table));
    ASSERT_TRUE(stats) << stats.message();
    // The count goes first and the sizes second, each as its own statement; the next test relies
    // on that order.
    EXPECT_EQ(script_->sent, (std::vector<std::string>{count_sql, size_sql}));
    // The record carries the names as given, joined by dots, without the quoting used in the
    // statements.
    EXPECT_EQ(stats->table_name, "sh]op.d'bo.o'k]");
    EXPECT_EQ(stats->row_count, 1234);
    EXPECT_EQ(stats->total_size, "72 KB");  // reserved pages count too: more than data + index
    EXPECT_EQ(stats->data_size, "40 KB");
    EXPECT_EQ(stats->index_size, "16 KB");
    // No column of either reply feeds these four fields, so they must stay unset rather than read
    // as zero.
    EXPECT_FALSE(stats->last_vacuum || stats->last_analyze || stats->dead_tuples || stats->live_tuples);
}

// The count is required and the sizes are not: a failed count ends the operation before the size
// statement goes out, while a failed size statement costs the caller just the three sizes.
TEST_F(TableStatsTest, AFailedCountFailsWithItsErrorAndAFailedSizeGivesZeroKilobytes) {
    script_->replies[count_sql] = ClientError{ClientErrorKind::Server, "Invalid object name 'sh]op.d'bo.o'k]'."};
    auto missing = run(driver_->get_table_stats(db, schema, table));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(), "Invalid object name 'sh]op.d'bo.o'k]'.");
    EXPECT_EQ(script_->sent, std::vector<std::string>{count_sql});

    script_->replies[count_sql] = MssqlResultSet{{"c"}, {{MssqlBigInt{7}}}};
    script_->replies[size_sql] = ClientError{ClientErrorKind::Server, "The user does not have permission."};
    auto sized = run(driver_->get_table_stats(db, schema, table));
    ASSERT_TRUE(sized) << sized.message();
    EXPECT_EQ(sized->row_count, 7);
    EXPECT_EQ(std::vector<std::string>({sized->total_size, sized->data_size, sized->index_size}),
              std::vector<std::string>({"0 KB", "0 KB", "0 KB"}));
}

// Feeds rows straight to the mapping function, without a driver. An unusable count becomes -1,
// which cannot be taken for the 0 of an empty table, while an unusable size becomes "0 KB".
TEST(TableStatsRows, OddCellsGiveTheFallbacks) {
    struct Case {
        const char *name;
        MssqlRowSet count, sizes;
        std::int64_t row_count;
        // In the order total, data, index, as the size statement returns its columns.
        std::vector<std::string> total_data_index;
    };
    // A count must be an integer that fits int64: the text "5" is refused, and so is 2^63, one
    // above the largest value. Sizes follow the same idea, so 1.5 and "16" give 0, but a negative
    // integer passes through as "-8 KB". Cells missing from a short row read as 0.
    const std::vector<Case> cases = {
        // A view: counted, but not in sys.tables, so the sums are NULL.
        {"view", {{"c"}, {{5}}}, {{"t", "d", "i"}, {{nullptr, nullptr, nullptr}}}, 5, {"0 KB", "0 KB", "0 KB"}},
        {"no rows", {}, {}, -1, {"0 KB", "0 KB", "0 KB"}},
        {"count as text", {{"c"}, {{"5"}}}, {{"t"}, {{8}}}, -1, {"8 KB", "0 KB", "0 KB"}},
        {"count as null", {{"c"}, {{nullptr}}}, {}, -1, {"0 KB", "0 KB", "0 KB"}},
        {"count beyond int64", {{"c"}, {{Json(std::uint64_t{1} << 63)}}}, {}, -1, {"0 KB", "0 KB", "0 KB"}},
        {"negative and float sizes", {{"c"}, {{0}}}, {{"t", "d", "i"}, {{-8, 1.5, "16"}}}, 0, {"-8 KB", "0 KB", "0 KB"}},
        {"short size row", {{"c"}, {{3}}}, {{"t", "d"}, {{24, 16}}}, 3, {"24 KB", "16 KB", "0 KB"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto stats = mssql_table_stats("shop", "dbo", "t", c.count, c.sizes);
        EXPECT_EQ(stats.table_name, "shop.dbo.t");
        EXPECT_EQ(stats.row_count, c.row_count);
        EXPECT_EQ(std::vector<std::string>({stats.total_size, stats.data_size, stats.index_size}), c.total_data_index);
    }
}

using QueryStatsTest = ReplyingDriverTest;

// The second message has the word permission without naming VIEW SERVER STATE, and the third is
// the other way round: either one is enough, in upper or lower case. The operation then succeeds
// with available set to false, so the caller can show the advice instead of an error.
TEST_F(QueryStatsTest, AProbeDeniedForPermissionIsAnAnswerWithTheGrantToAskFor) {
    for (const auto *denial :
         {"VIEW SERVER STATE permission was denied on object 'server', database 'master'.",
          "The user does not have PERMISSION to perform this action.", "Login lacks View Server State"}) {
        SCOPED_TRACE(denial);
        script_->sent.clear();
        script_->replies[probe_sql] = ClientError{ClientErrorKind::Server, denial};
        auto stats = run(driver_->get_query_stats());
        ASSERT_TRUE(stats) << stats.message();
        // After a denied probe the statistics statement is not sent.
        EXPECT_EQ(script_->sent, std::vector<std::string>{probe_sql});
        EXPECT_FALSE(stats->available);
        EXPECT_EQ(stats->kind, records::QueryStatsKind::MssqlMissingViewServerState);
        EXPECT_EQ(stats->message, missing_permission_text);
        EXPECT_TRUE(stats->entries.empty());
    }
}

TEST_F(QueryStatsTest, OtherFailuresEndTheOperationWithTheirErrorAsItCame) {
    // The message speaks of no permission, so it stays a failure and is passed on unchanged.
    script_->replies[probe_sql] = ClientError{ClientErrorKind::Io, "Read from the server failed"};
    auto probe_failed = run(driver_->get_query_stats());
    ASSERT_FALSE(probe_failed);
    EXPECT_EQ(probe_failed.message(), "Read from the server failed");
    EXPECT_EQ(script_->sent, std::vector<std::string>{probe_sql});

    // A probe without rows is still a pass: what counts is that the view could be read, not that
    // it holds anything.
    script_->replies[probe_sql] = MssqlResultSet{{"probe"}, {}};
    script_->replies[statistics_sql] = ClientError{ClientErrorKind::Server, "Timeout expired"};
    auto statement_failed = run(driver_->get_query_stats());
    ASSERT_FALSE(statement_failed);
    EXPECT_EQ(statement_failed.message(), "Timeout expired");
    // The log still holds the probe of the first run, so just its last entry is compared.
    EXPECT_EQ(script_->sent.back(), statistics_sql);
}

TEST_F(QueryStatsTest, MapsEveryRowInOrderByColumnNamesIgnoringCase) {
    // The probe's value is not used; its success lets the second statement go out.
    script_->replies[probe_sql] = MssqlResultSet{{"probe"}, {{MssqlInt{1}}}};
    // Columns out of order and in other cases; the decimals arrive as their texts.
    script_->replies[statistics_sql] = MssqlResultSet{
        {"QUERY", "Calls", "queryid", "total_exec_time_ms", "mean_exec_time_ms", "min_exec_time_ms", "max_exec_time_ms",
         "Rows_Count", "shared_blks_hit", "shared_blks_read", "cache_hit_ratio"},
        {
            {MssqlString{"SELECT * FROM t"}, MssqlBigInt{4}, MssqlBigInt{-7'000'000'000'000'000'001},
             decimal(50'000, 3), decimal(12'500'000, 6), decimal(2'000, 3), decimal(30'000, 3), MssqlBigInt{40},
             MssqlBigInt{90}, MssqlBigInt{10}, decimal(90'000'000, 6)},
            // Never executed: the mean divides by NULLIF(0).
            {MssqlNull{}, MssqlBigInt{0}, MssqlNull{}, decimal(0, 3), MssqlNull{}, decimal(0, 3), decimal(0, 3),
             MssqlBigInt{0}, MssqlBigInt{0}, MssqlBigInt{0}, decimal(0, 6)},
        }};
    auto stats = run(driver_->get_query_stats());
    ASSERT_TRUE(stats) << stats.message();
    EXPECT_EQ(script_->sent, (std::vector<std::string>{probe_sql, statistics_sql}));
    EXPECT_TRUE(stats->available);
    EXPECT_EQ(stats->kind, records::QueryStatsKind::Available);
    // Unlike the denied case, an available answer carries no message.
    EXPECT_FALSE(stats->message);
    // Stops the test here on a wrong count, as the lines below index both entries.
    ASSERT_EQ(stats->entries.size(), 2u);

    // Every field by its column: a swapped name would show as a swapped value.
    const records::QueryStatsEntry first{.query = "SELECT * FROM t",
                                         .queryid = -7'000'000'000'000'000'001,
                                         .calls = 4,
                                         .total_exec_time_ms = 50,
                                         .mean_exec_time_ms = 12.5,
                                         .min_exec_time_ms = 2,
                                         .max_exec_time_ms = 30,
                                         .rows = 40,
                                         .shared_blks_hit = 90,
                                         .shared_blks_read = 10,
                                         .cache_hit_ratio = 90};
    // Comparing the JSON texts covers the written fields in one step. The decimals come out as
    // plain numbers: 50,000 at scale 3 is 50 and 90,000,000 at scale 6 is 90. The queryid is
    // negative and too large for a double to hold exactly, so a detour through floating point
    // would change its last digits.
    EXPECT_EQ(records::to_json_text(stats->entries[0]), records::to_json_text(first));
    // NULL cells and zeros both end up as the field defaults, so the row that was never executed
    // equals an empty entry.
    EXPECT_EQ(records::to_json_text(stats->entries[1]), records::to_json_text(records::QueryStatsEntry{}));
}

TEST(QueryStatsRows, AMissingColumnReadsAsItsDefault) {
    // Two kinds of gap: rows_count is missing from the columns altogether, and the second row has
    // one cell for two columns. Both must read as the default, the second without reaching past
    // the end of the row.
    const MssqlRowSet result{{"query", "calls"}, {{"SELECT 1", 3}, {"SELECT 2"}}};
    const auto stats = mssql_query_stats(result);
    ASSERT_EQ(stats.entries.size(), 2u);
    EXPECT_EQ(stats.entries[0].calls, 3);
    EXPECT_EQ(stats.entries[0].rows, 0);  // no rows_count column
    EXPECT_EQ(stats.entries[1].query, "SELECT 2");
    EXPECT_EQ(stats.entries[1].calls, 0);  // beyond the end of its row
}

}  // namespace
}  // namespace morvex::db::mssql

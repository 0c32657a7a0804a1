// Integers, statement statistics and index records read from rows of JSON cells.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/mssql/values.hpp"
#include "db/mssql/values_records.hpp"

namespace morvex::db::mssql {
namespace {

// These two bounds are the values that numbers outside the 64-bit signed range are expected to
// saturate to below.
constexpr auto i64_max = std::numeric_limits<std::int64_t>::max();
constexpr auto i64_min = std::numeric_limits<std::int64_t>::min();

// Numbers and texts follow different rules when they do not fit. A number is cut towards zero and
// clamped, so 1.9 gives 1 and 1e300 gives the maximum. A text must be one optional sign followed
// by digits only, and 9223372036854775808, one above the maximum, gives no value instead of a
// clamped one.
TEST(JsonAsI64, ReadsIntegersFloatsAndDigitTexts) {
    struct Case {
        const char *label;
        Json value;
        std::optional<std::int64_t> expected;
    };
    const Case cases[] = {
        {"integer", -42, -42},
        {"unsigned 2^63 - 1", static_cast<std::uint64_t>(i64_max), i64_max},
        {"unsigned 2^64 - 1 saturates", std::numeric_limits<std::uint64_t>::max(), i64_max},
        {"float 1.9", 1.9, 1},
        {"float -1.9", -1.9, -1},
        {"float 1e300", 1e300, i64_max},
        {"float -1e300", -1e300, i64_min},
        {"float NaN", std::nan(""), 0},
        {"text 12", "12", 12},
        {"text +7", "+7", 7},
        {"text -9223372036854775808", "-9223372036854775808", i64_min},
        {"text 9223372036854775807", "9223372036854775807", i64_max},
        {"text overflow", "9223372036854775808", std::nullopt},
        {"lone minus", "-", std::nullopt},
        {"lone plus", "+", std::nullopt},
        {"two signs", "+-1", std::nullopt},
        {"leading space", " 1", std::nullopt},
        {"trailing space", "1 ", std::nullopt},
        {"empty text", "", std::nullopt},
        {"decimal text", "1.5", std::nullopt},
        {"null", nullptr, std::nullopt},
        {"boolean", true, std::nullopt},
        {"array", Json::array({1}), std::nullopt},
        {"object", Json::object(), std::nullopt},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the label tells which row failed.
    for (const auto &each : cases) EXPECT_EQ(json_as_i64(each.value), each.expected) << each.label;
}

// Two columns differ only in case, so the answer 1 rather than 2 shows that the search stops at
// the first match. The name "rows" finds nothing because whole names are compared, not prefixes.
TEST(ColumnIndexIgnoreCase, FindsTheFirstMatch) {
    const std::vector<std::string> columns{"query", "ROWS_COUNT", "rows_count", "Ärger"};
    EXPECT_EQ(column_index_ignore_case(columns, "rows_count"), 1U);
    EXPECT_EQ(column_index_ignore_case(columns, "QUERY"), 0U);
    EXPECT_EQ(column_index_ignore_case(columns, "ärger"), std::nullopt);  // ASCII letters only
    EXPECT_EQ(column_index_ignore_case(columns, "rows"), std::nullopt);
}

TEST(QueryStatsEntryFromRow, ReadsEachFieldByPositionWithDefaults) {
    // The eleven positions pair off with the eleven cells of the row. No cell carries a user or a
    // plan time, so the checks on those fields see their defaults.
    const QueryStatsColumns columns{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // A queryid beyond 2^53 and the decimal timings arrive as texts from the cell conversion.
    const std::vector<Json> row{
        "SELECT 1",
        mssql_cell_to_json(MssqlBigInt{-9007199254740993}),
        mssql_cell_to_json(MssqlBigInt{3}),
        mssql_cell_to_json(MssqlNumeric{12500, 3}),
        nullptr,  // a statement that never ran has no mean
        0.25,
        "not a number",
        "7",
        8,
        9.9,
        "99.5",
    };
    const auto entry = query_stats_entry_from_row(row, columns);
    EXPECT_EQ(entry.query, "SELECT 1");
    // This is -(2^53 + 1), which a double cannot hold. It would come back as a neighbouring value
    // if the text were parsed through floating point.
    EXPECT_EQ(entry.queryid, -9007199254740993);
    EXPECT_EQ(entry.user, "");
    EXPECT_EQ(entry.calls, 3);
    // The cell is 12500 at scale 3, which arrives as the text "12.500".
    EXPECT_DOUBLE_EQ(entry.total_exec_time_ms, 12.5);
    EXPECT_DOUBLE_EQ(entry.mean_exec_time_ms, 0);
    EXPECT_DOUBLE_EQ(entry.min_exec_time_ms, 0.25);
    // An unreadable text ends as 0, just as the null mean does, so the entry cannot tell the two
    // apart.
    EXPECT_DOUBLE_EQ(entry.max_exec_time_ms, 0);
    EXPECT_EQ(entry.rows, 7);
    EXPECT_EQ(entry.shared_blks_hit, 8);
    // The cell 9.9 loses its fraction rather than being rounded up to 10.
    EXPECT_EQ(entry.shared_blks_read, 9);
    EXPECT_DOUBLE_EQ(entry.cache_hit_ratio, 99.5);
    // The plan times stay unset, unlike the execution times, whose default is 0.
    EXPECT_EQ(entry.total_plan_time_ms, std::nullopt);
    EXPECT_EQ(entry.mean_plan_time_ms, std::nullopt);
}

TEST(QueryStatsEntryFromRow, MissingColumnsAndShortRowsGiveDefaults) {
    // Positions not assigned here stay unset, and their fields must fall back without touching the
    // row.
    QueryStatsColumns columns;
    columns.query = 0;
    columns.queryid = 5;  // beyond the row
    columns.calls = 1;
    // The row has two cells, so position 5 has to be checked against its length before it is read.
    const auto entry = query_stats_entry_from_row(std::vector<Json>{42, "2"}, columns);
    EXPECT_EQ(entry.query, "");  // not a text
    EXPECT_EQ(entry.queryid, std::nullopt);
    EXPECT_EQ(entry.calls, 2);
    EXPECT_EQ(entry.rows, 0);
    EXPECT_DOUBLE_EQ(entry.total_exec_time_ms, 0);
}

// The map sorts its keys bytewise, so the answer order differs from the order of insertion here.
// Upper-case letters come before lower-case ones.
TEST(CollectMssqlIndexInfos, AnswersInNameOrderWithoutEmptyColumns) {
    std::map<std::string, MssqlIndexEntry> indexes;
    indexes["PK_t"] = {{"id"}, true, "CLUSTERED"};
    // The empty name is dropped and the others keep their key order: b, then a, not sorted.
    indexes["IX_b"] = {{"b", "", "a"}, false, "NONCLUSTERED"};
    // An index without columns is still reported, which the count of 3 below depends on.
    indexes["IX_A"] = {{}, false, "HEAP"};
    const auto infos = collect_mssql_index_infos(indexes);
    ASSERT_EQ(infos.size(), 3U);
    EXPECT_EQ(infos[0].name, "IX_A");
    EXPECT_EQ(infos[1].name, "IX_b");
    EXPECT_EQ(infos[1].columns, (std::vector<std::string>{"b", "a"}));
    EXPECT_FALSE(infos[1].is_unique);
    EXPECT_EQ(infos[1].index_type, "NONCLUSTERED");
    EXPECT_EQ(infos[2].name, "PK_t");
    EXPECT_TRUE(infos[2].is_unique);
    EXPECT_EQ(infos[2].columns, (std::vector<std::string>{"id"}));
}

}  // namespace
}  // namespace morvex::db::mssql

// Result sets and the query result of a statement's replies, fed as single-row mode delivers them:
// one reply per row, a completion at the end of each set or command.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "db/pg_common/result_collector.hpp"
#include "db/pg_common/values.hpp"
#include "made_reply.hpp"
#include "util/query_result.hpp"

namespace morvex::db::pg_common {
namespace {

using testing::ColumnSpec;
using testing::make_reply;
using testing::single_row;
using testing::ValueText;
using Rows = std::vector<std::vector<nlohmann::json>>;

// Shared by most tests here. The int4 type matters, since it makes the values arrive as JSON
// numbers and not as strings.
const std::vector<ColumnSpec> id_column{{"id", int4_oid}};

// A set of `count` rows numbered from 0, closed by its completion ("SELECT count").
void feed_numbered_set(ResultCollector &collector, int count) {
    // One reply refilled for every row: building 120,000 replies would only slow the test.
    const auto reply = make_reply(PGRES_SINGLE_TUPLE, id_column, {{"0"}});
    // Each round overwrites the single cell of the same reply, so the collector must have taken
    // the value by the time add returns. A collector that kept pointers into the reply would show
    // the last number in all rows.
    for (int i = 0; i < count; ++i) {
        std::string text = std::to_string(i);
        ASSERT_TRUE(PQsetvalue(reply.get(), 0, 0, text.data(), static_cast<int>(text.size())));
        collector.add(reply.get());
    }
    // In single-row mode libpq ends a set with a PGRES_TUPLES_OK reply that has no rows. It closes
    // the set that the rows before it opened.
    collector.add(make_reply(PGRES_TUPLES_OK, id_column).get());
}

// The collector is taken by value because its finish consumes it, so callers have to move theirs
// in. The start is the current moment, which makes the execution time meaningless here; the timing
// test calls finish directly.
records::QueryResult finish(ResultCollector collector, std::vector<std::string> described = {}) {
    return std::move(collector).finish(std::move(described), std::chrono::steady_clock::now());
}

TEST(ResultCollector, ConvertsEachColumnByItsType) {
    // The type OID picks the conversion: int4 gives a number, bool a JSON boolean, bytea keeps its
    // hex text, and timestamptz is moved to UTC, so 12:30 at +02 reads 10:30 at +00:00. The word
    // infinity has no calendar form and stays text. NULL becomes null for any of these types,
    // while an empty bytea stays \x.
    const std::vector<ColumnSpec> columns{
        {"n", int4_oid}, {"flag", bool_oid}, {"bytes", bytea_oid}, {"at", timestamptz_oid}, {"note", 25}};
    ResultCollector collector;
    collector.add(single_row(columns, {"1", "t", R"(\x00ff)", "2024-01-15 12:30:00+02", "a"}).get());
    collector.add(single_row(columns, {"2", std::nullopt, R"(\x)", "infinity", std::nullopt}).get());
    collector.add(make_reply(PGRES_TUPLES_OK, columns).get());

    const auto result = finish(std::move(collector));
    EXPECT_EQ(result.columns, (std::vector<std::string>{"n", "flag", "bytes", "at", "note"}));
    EXPECT_EQ(result.rows,
              (Rows{{1, true, "\\x00ff", "2024-01-15T10:30:00+00:00", "a"}, {2, nullptr, "\\x", "infinity", nullptr}}));
    EXPECT_TRUE(result.is_select);
    EXPECT_TRUE(result.notices.empty());
    // The total is set only when rows were dropped; otherwise the rows themselves tell the count.
    EXPECT_FALSE(result.total_rows.has_value());
}

// Three sets arrive, with 2, 1 and 3 rows, and the command between them is not counted. Columns
// and rows are both those of the last set, so nothing of the name column may remain.
TEST(ResultCollector, SeveralSetsShowTheLastWithANotice) {
    ResultCollector collector;
    feed_numbered_set(collector, 2);
    collector.add(make_reply(PGRES_COMMAND_OK).get());  // a command between them opens no set
    const std::vector<ColumnSpec> name_column{{"name", 25}};
    collector.add(single_row(name_column, {"x"}).get());
    collector.add(make_reply(PGRES_TUPLES_OK, name_column).get());
    feed_numbered_set(collector, 3);

    const auto result = finish(std::move(collector));
    EXPECT_EQ(result.columns, std::vector<std::string>{"id"});
    EXPECT_EQ(result.rows, (Rows{{0}, {1}, {2}}));
    EXPECT_EQ(result.notices, std::vector<std::string>{"The query returned 3 result sets; showing the last one."});
}

// Rows beyond 50,000 are counted without being kept, which bounds memory while the notice can
// still give the true total.
TEST(ResultCollector, RowsPastTheCapAreOnlyCounted) {
    struct Case {
        const char *label;
        int rows;
        std::size_t kept;
        // Absent when no row was dropped, so a set of exactly 50,000 rows reports neither a total
        // nor a notice.
        std::optional<std::uint64_t> total;
    };
    const Case cases[] = {
        {"below the cap", 3, 3, std::nullopt},
        {"exactly the cap", 50'000, 50'000, std::nullopt},
        {"one past the cap", 50'001, 50'000, 50'001},
        {"far past the cap", 120'000, 50'000, 120'000},
    };
    for (const auto &c : cases) {
        ResultCollector collector;
        feed_numbered_set(collector, c.rows);
        const auto result = finish(std::move(collector));
        // Stops the test on a wrong size, because the next check indexes the last kept row.
        ASSERT_EQ(result.rows.size(), c.kept) << c.label;
        // Rows are numbered from 0, so the last one kept of a capped set holds 49,999. This proves
        // that the first rows stay and the later ones go.
        EXPECT_EQ(records::json_of(result.rows[c.kept - 1]), std::vector<nlohmann::json>{c.kept - 1}) << c.label;
        EXPECT_EQ(result.total_rows, c.total) << c.label;
        if (c.total) {
            EXPECT_EQ(result.notices, std::vector<std::string>{util::row_cap_notice(c.kept, *c.total)}) << c.label;
        } else {
            EXPECT_TRUE(result.notices.empty()) << c.label;
        }
    }
}

// Both sets pass the cap, but the total is 50,002 and not 110,002: the row count starts again with
// each set, and the first set leaves no cap notice behind.
TEST(ResultCollector, TheCapIsPerSetAndTheSetsNoticeComesFirst) {
    ResultCollector collector;
    feed_numbered_set(collector, 60'000);
    feed_numbered_set(collector, 50'002);
    const auto result = finish(std::move(collector));
    EXPECT_EQ(result.rows.size(), 50'000u);
    EXPECT_EQ(result.total_rows, 50'002u);
    EXPECT_EQ(result.notices, (std::vector<std::string>{"The query returned 2 result sets; showing the last one.",
                                                        util::row_cap_notice(50'000, 50'002)}));
}

// Counts are added in 64 bits and stop at the largest value instead of wrapping round to a small,
// believable number.
TEST(ResultCollector, AffectedRowsAreSummedAndSaturate) {
    constexpr auto most = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char *label;
        std::vector<std::string> completions;
        std::uint64_t expected;
    };
    // 9223372036854775808 is 2^63, so two of them would wrap to 0 and the 5 after them would leave
    // 5; the sum has to stay at the maximum once it is there. A number too long for 64 bits also
    // reads as the maximum, not as 0. An empty completion, from a command without a count, adds
    // nothing.
    const Case cases[] = {
        {"summed", {"3", "", "4"}, 7},
        {"largest count", {"18446744073709551615"}, most},
        {"saturates", {"18446744073709551615", "1"}, most},
        {"saturates past many", {"9223372036854775808", "9223372036854775808", "5"}, most},
        {"a count beyond 64 bits", {"99999999999999999999999"}, most},
    };
    for (const auto &c : cases) {
        ResultCollector collector;
        // Only counts are fed and no replies, so no set is opened, which is why is_select stays
        // false and no columns appear.
        for (const auto &completion : c.completions) collector.add_completion(completion);
        const auto result = finish(std::move(collector));
        EXPECT_EQ(result.rows_affected, c.expected) << c.label;
        EXPECT_FALSE(result.is_select) << c.label;
        EXPECT_TRUE(result.columns.empty()) << c.label;
    }
}

TEST(ResultCollector, ASetOfNoRowsIsNoSet) {
    ResultCollector collector;
    collector.add(make_reply(PGRES_TUPLES_OK, id_column).get());
    // A set is opened by its first row, so here none exists to take column names from, and the
    // collector asks for the statement's description.
    EXPECT_TRUE(collector.needs_description());

    // The described names fill in the columns, and having seen a row-returning completion is
    // enough for is_select.
    const auto result = finish(std::move(collector), {"id"});
    EXPECT_EQ(result.columns, std::vector<std::string>{"id"});
    EXPECT_TRUE(result.rows.empty());
    EXPECT_TRUE(result.is_select);
    EXPECT_EQ(result.rows_affected, 0u);
    EXPECT_TRUE(result.notices.empty());
}

// A write with RETURNING has both sides: rows that make it a select for display and a completion
// that carries the affected count. Neither may erase the other.
TEST(ResultCollector, ReturningRowsKeepTheirCount) {
    ResultCollector collector;
    for (const char *id : {"1", "2", "3"}) collector.add(single_row(id_column, {id}).get());
    collector.add_completion("3");  // "INSERT 0 3"
    // The rows already brought their column names, so no extra description is needed.
    EXPECT_FALSE(collector.needs_description());

    const auto result = finish(std::move(collector));
    EXPECT_EQ(result.rows, (Rows{{1}, {2}, {3}}));
    EXPECT_TRUE(result.is_select);
    EXPECT_EQ(result.rows_affected, 3u);
}

// Row-returning is what the server described, whatever the statement's first word: a write under
// WITH without RETURNING is none, and keeps its count.
TEST(ResultCollector, OnlyDescribedRowsMakeAStatementRowReturning) {
    struct Case {
        const char *label;
        ExecStatusType completion;
        std::vector<std::string> described;
        bool is_select;
        std::uint64_t rows_affected;
    };
    // The second case has a completion that does name the column id, yet expects no columns: for a
    // set without rows the names come only from the description passed to finish. Its failure
    // costs the names but not is_select.
    const Case cases[] = {
        {"a command's completion", PGRES_COMMAND_OK, {}, false, 5},
        {"a set of no rows whose description failed", PGRES_TUPLES_OK, {}, true, 0},
        {"a set of no rows, described", PGRES_TUPLES_OK, {"id"}, true, 0},
    };
    for (const auto &c : cases) {
        ResultCollector collector;
        if (c.completion == PGRES_TUPLES_OK) collector.add(make_reply(PGRES_TUPLES_OK, id_column).get());
        // The command's count is fed directly, without a reply, as add_completion is the path that
        // sums counts.
        if (c.completion == PGRES_COMMAND_OK) collector.add_completion("5");
        const auto result = finish(std::move(collector), c.described);
        EXPECT_EQ(result.is_select, c.is_select) << c.label;
        EXPECT_EQ(result.rows_affected, c.rows_affected) << c.label;
        EXPECT_EQ(result.columns, c.described) << c.label;
    }
}

// For a reply with rows the tag's first word decides, matched whole, so INSERTED is no write. For
// a command without rows the status is enough: CREATE TABLE AS, for example, ends with a SELECT
// tag whose number is rows written.
TEST(CountsAffectedRows, WritesAndCommandsWithoutRowsCountSetsOfRowsSentDoNot) {
    struct Case {
        ExecStatusType status;
        const char *tag;
        bool expected;
    };
    const Case cases[] = {
        {PGRES_TUPLES_OK, "INSERT 0 3", true},  {PGRES_TUPLES_OK, "UPDATE 2", true},
        {PGRES_TUPLES_OK, "DELETE 1", true},    {PGRES_TUPLES_OK, "MERGE 4", true},
        {PGRES_TUPLES_OK, "SELECT 3", false},   {PGRES_TUPLES_OK, "FETCH 3", false},
        {PGRES_TUPLES_OK, "INSERTED 1", false}, {PGRES_COMMAND_OK, "SELECT 6", true},
        {PGRES_COMMAND_OK, "COPY 6", true},     {PGRES_COMMAND_OK, "INSERT 0 3", true},
    };
    for (const auto &c : cases) EXPECT_EQ(counts_affected_rows(c.status, c.tag), c.expected) << c.tag;
}

// The empty-query reply falls between two rows of one set. If it closed the set, the result would
// hold only row 2 and a notice about two sets.
TEST(ResultCollector, RepliesOfOtherKindsChangeNothing) {
    ResultCollector collector;
    collector.add(single_row(id_column, {"1"}).get());
    collector.add(make_reply(PGRES_EMPTY_QUERY).get());
    collector.add(single_row(id_column, {"2"}).get());
    collector.add(make_reply(PGRES_TUPLES_OK, id_column).get());
    const auto result = finish(std::move(collector));
    EXPECT_EQ(result.rows, (Rows{{1}, {2}}));
    EXPECT_TRUE(result.notices.empty());
}

// Without single-row mode the completion itself carries the rows, so this one reply has to open,
// fill and close the set.
TEST(ResultCollector, AWholeSetInOneReply) {
    ResultCollector collector;
    collector.add(make_reply(PGRES_TUPLES_OK, id_column, {{"1"}, {"2"}, {std::nullopt}}).get());
    const auto result = finish(std::move(collector));
    EXPECT_EQ(result.rows, (Rows{{1}, {2}, {nullptr}}));
    EXPECT_TRUE(result.notices.empty());
}

// Asking is needed in one state only: a row-returning completion came and no row did. A command, a
// fresh collector and a set with a row all answer no.
TEST(ResultCollector, DescriptionOnlyForDescribedRowsThatNeverCame) {
    ResultCollector described;
    described.add(make_reply(PGRES_TUPLES_OK, id_column).get());
    EXPECT_TRUE(described.needs_description());
    ResultCollector command;
    command.add(make_reply(PGRES_COMMAND_OK).get());
    EXPECT_FALSE(command.needs_description());
    EXPECT_FALSE(ResultCollector().needs_description());
    ResultCollector with_a_set;
    with_a_set.add(single_row(id_column, {"1"}).get());
    EXPECT_FALSE(with_a_set.needs_description());
}

TEST(ResultCollector, ExecutionTimeRunsFromTheRunsStart) {
    // The start is set 1.5 s into the past instead of sleeping. Only a lower bound is checked,
    // since the time the test itself takes is added on top.
    const auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(1500);
    const auto result = ResultCollector().finish({}, start);
    EXPECT_GE(result.execution_time_ms, 1500u);
}

// This guess looks at the statement's text alone, after skipping leading comments and blanks, and
// knows nothing of what the server describes. INSERT with RETURNING is therefore false although it
// sends rows.
TEST(RowReturningByKeyword, PlainPrefixesAfterComments) {
    struct Case {
        const char *label;
        const char *statement;
        bool expected;
    };
    // The keyword is compared as a prefix in any letter case, with no check of what follows, so
    // SELECTED counts as SELECT.
    const Case cases[] = {
        {"select", "SELECT 1", true},
        {"after a comment", "-- note\n  select 1", true},
        {"after a block comment", "/* x */ WITH a AS (SELECT 1) SELECT * FROM a", true},
        {"show", "show search_path", true},
        {"explain", "EXPLAIN SELECT 1", true},
        {"values", "values (1)", true},
        {"table", "TABLE t", true},
        {"a prefix without a word boundary", "SELECTED", true},
        {"insert", "INSERT INTO t VALUES (1) RETURNING id", false},
        {"update", "UPDATE t SET a = 1", false},
    };
    for (const auto &c : cases) EXPECT_EQ(row_returning_by_keyword(c.statement), c.expected) << c.label;
}

}  // namespace
}  // namespace morvex::db::pg_common

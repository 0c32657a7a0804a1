// The import's batch budget: the node's threshold read from either of its settings, and the
// statements of a chunk grouped in order within the budget, a statement larger than it alone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "db/cassandra/batch_budget.hpp"

namespace morvex::db::cassandra {
namespace {

// Checks how a batch limit is derived and then applied: settings text becomes a byte count, and a
// list of statements is cut into runs that fit a given count. Both tests walk a table of cases and
// put the label of a failing case in the message. They share no state and need no running node.
TEST(CqlBatchFailThreshold, ReadsEitherSettingTheNodeLists) {
    const struct {
        const char *label;
        // A readable number here wins: "50" gives 50 * 1024 = 51200 although the other setting
        // says 60KiB. "50 KiB" is not a plain number, so that case falls through to 40KiB = 40960.
        std::optional<std::string_view> in_kb;
        std::optional<std::string_view> with_unit;
        std::optional<std::size_t> bytes;
    } cases[] = {
        {"kibibytes first", "50", "60KiB", 51200},
        {"the unit form alone", std::nullopt, "50KiB", 51200},
        {"bytes", std::nullopt, "51200B", 51200},
        {"mebibytes", std::nullopt, "1MiB", 1048576},
        {"an unreadable number of kibibytes", "50 KiB", "40KiB", 40960},
        {"an unknown unit", std::nullopt, "50KB", std::nullopt},
        {"no digits", std::nullopt, "KiB", std::nullopt},
        {"past the size", std::nullopt, "99999999999999999999GiB", std::nullopt},
        {"neither", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(batch_fail_threshold(c.in_kb, c.with_unit), c.bytes) << c.label;
    EXPECT_EQ(batch_byte_budget(default_batch_fail_threshold), 25600u);
}

TEST(CqlBatchRuns, GroupStatementsInOrderWithinTheBudget) {
    const auto sized = [](const std::vector<std::size_t> &lengths) {
        std::vector<std::string> statements;
        for (const auto length : lengths) statements.emplace_back(length, 'x');
        return statements;
    };
    const auto counts = [](const std::vector<StatementRun> &runs) {
        std::vector<std::size_t> seen;
        std::size_t next = 0;
        for (const auto &run : runs) {
            // Each run has to start where the last one ended, which rules out gaps, overlaps and
            // reordering. A missing tail shows only in the returned counts.
            EXPECT_EQ(run.first, next) << "in order, each once";
            next += run.count;
            seen.push_back(run.count);
        }
        return seen;
    };
    // Two cells each: a statement's estimate is its length and 48 bytes.
    const struct {
        const char *label;
        std::vector<std::size_t> lengths;
        std::vector<std::size_t> runs;
    } cases[] = {
        {"all within", {2, 2, 2}, {3}},
        {"exactly the budget", {152, 52}, {1, 1}},
        {"filled up to it", {52, 52, 52, 52}, {2, 2}},
        {"one larger than the budget alone", {52, 500, 52}, {1, 1, 1}},
        {"none", {}, {}},
    };
    // Lengths 52 and 52 cost 100 + 100 = 200 and share a run, so the limit is inclusive; 152 costs
    // 200 alone and pushes the next statement out.
    for (const auto &c : cases) EXPECT_EQ(counts(runs_within(sized(c.lengths), 2, 200)), c.runs) << c.label;
}

}  // namespace
}  // namespace morvex::db::cassandra

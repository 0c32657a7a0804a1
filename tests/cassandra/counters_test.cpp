// Counter columns: reading a cell as a 64-bit integer, the increments of edits and inserts, and
// telling counter pairs from the others.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/cassandra/counters.hpp"

namespace morvex::db::cassandra {
namespace {

// Each row is one JSON value and the integer it should read as, nullopt meaning refused. Null
// counts as 0. A JSON number must be an integer within 64 bits, so 5.0 is refused although it is
// whole. Text is trimmed, may carry one sign and must then be decimal digits throughout: " 12 "
// and "+12" both give 12, while "12.0" and "1 2" give nothing.
TEST(CqlValueAsI64, ReadsPlainIntegersOnly) {
    struct Case {
        const char *label;
        Json value;
        std::optional<std::int64_t> expected;
    };
    // The extreme values go through Json::parse because C++ has no negative literals:
    // -9223372036854775808 is a minus applied to 9223372036854775808, which does not fit a signed
    // 64-bit integer.
    const Case cases[] = {
        {"null is zero", nullptr, 0},
        {"integer", -5, -5},
        {"largest", Json::parse("9223372036854775807"), INT64_MAX},
        {"smallest", Json::parse("-9223372036854775808"), INT64_MIN},
        {"above the range", Json::parse("9223372036854775808"), std::nullopt},
        {"whole float", Json::parse("5.0"), std::nullopt},
        {"exponent", Json::parse("1e3"), std::nullopt},
        {"text with blanks", " 12 ", 12},
        {"text with plus", "+12", 12},
        {"text with minus", "-12", -12},
        {"smallest as text", "-9223372036854775808", INT64_MIN},
        {"above the range as text", "9223372036854775808", std::nullopt},
        {"far above the range as text", "99999999999999999999999", std::nullopt},
        {"empty text", "", std::nullopt},
        {"blank text", "  ", std::nullopt},
        {"plus alone", "+", std::nullopt},
        {"minus alone", "-", std::nullopt},
        {"two signs", "+-1", std::nullopt},
        {"exponent text", "1e3", std::nullopt},
        {"fraction text", "12.0", std::nullopt},
        {"hex text", "0x10", std::nullopt},
        {"underscore", "1_000", std::nullopt},
        {"blank inside", "1 2", std::nullopt},
        {"boolean", true, std::nullopt},
        {"array", Json::parse("[1]"), std::nullopt},
        {"object", Json::parse(R"({"a": 1})"), std::nullopt},
    };
    for (const auto &each : cases) EXPECT_EQ(cql_value_as_i64(each.value), each.expected) << each.label;
}

// The sign of the change picks the operator, and only the magnitude is written after it: -3
// becomes "- 3", and 0 becomes "+ 0".
TEST(CounterUpdateAssignment, AddsOrSubtractsTheMagnitude) {
    EXPECT_EQ(counter_update_assignment("hits", -3), R"("hits" = "hits" - 3)");
    EXPECT_EQ(counter_update_assignment("hits", 0), R"("hits" = "hits" + 0)");
    // A quote inside the column name is doubled in both places where the name appears, so a"b is
    // written "a""b" on each side of the equals sign.
    EXPECT_EQ(counter_update_assignment("a\"b", 4), R"("a""b" = "a""b" + 4)");
    // The node reads the magnitude of the most negative value as a number too large for a counter.
    EXPECT_EQ(counter_update_assignment("c", INT64_MIN), R"("c" = "c" + -9223372036854775808)");
}

// The change is the new value minus the old one: 5 to 3 gives 3 - 5 = -2, written "- 2". Null
// stands for 0 on either side, so null to 7 adds 7 and 7 to null subtracts 7. An unchanged cell
// still yields an assignment, "+ 0".
TEST(CounterCellAssignment, WritesTheChangeFromTheOldValueToTheNewOne) {
    struct Case {
        const char *label;
        Json old_value;
        Json new_value;
        const char *expected;
    };
    // The last row is the largest upward change that fits: 0 - (-9223372036854775807) =
    // 9223372036854775807.
    const Case cases[] = {
        {"down", 5, 3, R"("c" = "c" - 2)"},
        {"from null", nullptr, 7, R"("c" = "c" + 7)"},
        {"to null", 7, nullptr, R"("c" = "c" - 7)"},
        {"unchanged", 4, 4, R"("c" = "c" + 0)"},
        {"text with blanks", 0, " 12 ", R"("c" = "c" + 12)"},
        {"to the smallest", 0, Json::parse("-9223372036854775808"), R"("c" = "c" + -9223372036854775808)"},
        {"across the whole range", Json::parse("-9223372036854775807"), 0, R"("c" = "c" + 9223372036854775807)"},
    };
    for (const auto &each : cases) {
        const auto item = counter_cell_assignment("c", each.old_value, each.new_value);
        // A refused case has no value to dereference, so the test stops here and shows the
        // refusal.
        ASSERT_TRUE(item) << each.label << ": " << item.message();
        EXPECT_EQ(*item, each.expected) << each.label;
    }
}

// There are two kinds of refusal: a value that does not read as an integer, and two readable
// values whose difference leaves the 64-bit range. 1 - (-9223372036854775808) is
// 9223372036854775809, too large by two; -2 - 9223372036854775807 is -9223372036854775809, too
// small by one.
TEST(CounterCellAssignment, RefusesValuesThatAreNoIntegersAndOverflows) {
    struct Case {
        const char *label;
        Json old_value;
        Json new_value;
        const char *message;
    };
    // The message shows the new value as JSON, so text keeps its quotes while true and 1.5 stand
    // bare. It names the new value even when the old one is at fault: "x" to 3 reports 3.
    const Case cases[] = {
        {"exponent text", 0, "1e3", R"(Invalid counter value "1e3": expected an integer)"},
        {"fraction text", 0, "12.0", R"(Invalid counter value "12.0": expected an integer)"},
        {"hex text", 0, "0x10", R"(Invalid counter value "0x10": expected an integer)"},
        {"underscore", 0, "1_000", R"(Invalid counter value "1_000": expected an integer)"},
        {"boolean", 0, true, "Invalid counter value true: expected an integer"},
        {"float", 0, 1.5, "Invalid counter value 1.5: expected an integer"},
        {"only the old value unreadable", "x", 3, "Invalid counter value 3: expected an integer"},
        {"overflow upwards", Json::parse("-9223372036854775808"), 1,
         "Counter change from -9223372036854775808 to 1 overflows"},
        {"overflow downwards", Json::parse("9223372036854775807"), -2,
         "Counter change from 9223372036854775807 to -2 overflows"},
    };
    for (const auto &each : cases) {
        const auto item = counter_cell_assignment("c", each.old_value, each.new_value);
        ASSERT_FALSE(item) << each.label << " gave " << *item;
        EXPECT_EQ(item.message(), each.message) << each.label;
    }
}

// An insert treats each given counter as a change from 0, so 4 becomes "+ 4" and the text "-2"
// becomes "- 2". The null column "d" gets no assignment at all.
TEST(CounterInsertAssignments, AddsEachNonNullCounterToZero) {
    const db::KeyPairs counters = {{"c", 4}, {"d", nullptr}, {"e", "-2"}};
    const auto items = counter_insert_assignments({counters.begin(), counters.end()});
    ASSERT_TRUE(items) << items.message();
    EXPECT_EQ(*items, (std::vector<std::string>{R"("c" = "c" + 4)", R"("e" = "e" - 2)"}));

    // With nothing but nulls the call succeeds with an empty list, which a caller must tell apart
    // from a refusal.
    const db::KeyPairs all_null = {{"c", nullptr}, {"d", nullptr}};
    const auto none = counter_insert_assignments({all_null.begin(), all_null.end()});
    ASSERT_TRUE(none) << none.message();
    EXPECT_TRUE(none->empty());

    // One unreadable value refuses the whole list, although "c" alone would have been fine.
    const db::KeyPairs bad = {{"c", 1}, {"d", "many"}};
    const auto refused = counter_insert_assignments({bad.begin(), bad.end()});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.message(), R"(Invalid counter value "many": expected an integer)");
}

// Only the exact type text "counter" counts: "Counter" lands among the others, and so does a
// column that has no entry in the types. The order comes from the row, so "misses" precedes "hits"
// although the types list them the other way round.
TEST(SplitCounterValues, SeparatesCounterColumnsKeepingTheRowOrder) {
    const CqlColumnTypes types = {{"id", "int"}, {"hits", "counter"}, {"misses", "counter"}, {"odd", "Counter"}};
    const db::KeyPairs row = {{"misses", 1}, {"id", 7}, {"unknown", 2}, {"hits", 3}, {"odd", 4}};
    const auto split = split_counter_values(row, types);
    // The results hold references to pairs, so the names are copied out to compare them with plain
    // strings.
    const auto names = [](const KeyPairRefs &pairs) {
        std::vector<std::string> names;
        for (const KeyPair &pair : pairs) names.push_back(pair.first);
        return names;
    };
    EXPECT_EQ(names(split.counters), (std::vector<std::string>{"misses", "hits"}));
    EXPECT_EQ(names(split.others), (std::vector<std::string>{"id", "unknown", "odd"}));
    // The lists point into the row itself.
    EXPECT_EQ(&split.counters[0].get(), &row[0]);
}

}  // namespace
}  // namespace morvex::db::cassandra

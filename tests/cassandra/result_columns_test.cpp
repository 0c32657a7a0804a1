// A page's column records lined up with the result's column names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/cassandra/result_columns.hpp"

namespace morvex::db::cassandra {
namespace {

// Only the column at position 1 is marked as primary key. Nullability, default value and the other
// fields keep what a fresh ColumnInfo holds.
records::ColumnInfo listed(const char *name, const char *type, std::int32_t position) {
    records::ColumnInfo info;
    info.name = name;
    info.data_type = type;
    info.is_primary_key = position == 1;
    info.ordinal_position = position;
    return info;
}

TEST(ColumnsInRequestedOrder, FollowsTheNamesAndRenumbers) {
    const std::vector<records::ColumnInfo> columns = {listed("a", "int", 1), listed("b", "text", 2)};
    // The names decide the length and order of the answer, so "a", which is not asked for, drops
    // out. "b" is asked for twice but has one record: the first use takes it and the second is
    // treated like the unknown "x".
    const std::vector<std::string> names = {"b", "x", "b"};
    const auto ordered = columns_in_requested_order(columns, names);
    ASSERT_EQ(ordered.size(), 3U);
    EXPECT_EQ(ordered[0].name, "b");
    EXPECT_EQ(ordered[0].data_type, "text");
    EXPECT_FALSE(ordered[0].is_nullable);
    // The record stood at position 2 in the table and is renumbered to its place in the result.
    EXPECT_EQ(ordered[0].ordinal_position, 1);
    // Here the index counts from 0 and the ordinal from 1, so "x" at index 1 gets position 2.
    for (const auto &[at, name] : {std::pair{1, "x"}, std::pair{2, "b"}}) {
        const auto &unknown = ordered[static_cast<std::size_t>(at)];
        EXPECT_EQ(unknown.name, name);
        EXPECT_EQ(unknown.data_type, "unknown");
        EXPECT_TRUE(unknown.is_nullable);
        EXPECT_FALSE(unknown.is_primary_key);
        EXPECT_FALSE(unknown.default_value);
        EXPECT_FALSE(unknown.is_auto_generated);
        EXPECT_EQ(unknown.ordinal_position, at + 1);
    }
}

TEST(ColumnsInRequestedOrder, TakesTheLaterRecordOfANameAndDropsUnnamedOnes) {
    // Two records share the name "a", and the later one, of type uuid, wins. "c" has a record but
    // no name in the result, so it is left out. The winner's position goes from 2 to 1.
    const std::vector<records::ColumnInfo> columns = {listed("a", "int", 1), listed("a", "uuid", 2),
                                                      listed("c", "text", 3)};
    const std::vector<std::string> names = {"a"};
    const auto ordered = columns_in_requested_order(columns, names);
    ASSERT_EQ(ordered.size(), 1U);
    EXPECT_EQ(ordered[0].data_type, "uuid");
    EXPECT_EQ(ordered[0].ordinal_position, 1);
}

TEST(ColumnsInRequestedOrder, LeavesTheColumnsAsTheyAreWithoutNames) {
    const std::vector<records::ColumnInfo> columns = {listed("b", "int", 7), listed("a", "int", 3)};
    // An empty list of names means there is nothing to line up with, not that no columns are
    // wanted. The records come back unsorted and not renumbered: 7 still stands before 3.
    const auto ordered = columns_in_requested_order(columns, {});
    ASSERT_EQ(ordered.size(), 2U);
    EXPECT_EQ(ordered[0].name, "b");
    EXPECT_EQ(ordered[0].ordinal_position, 7);
    EXPECT_EQ(ordered[1].ordinal_position, 3);
}

}  // namespace
}  // namespace morvex::db::cassandra

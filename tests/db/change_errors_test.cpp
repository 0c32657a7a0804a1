// The messages of a change-set row that found no row to change: the key as the user gave it, the
// words every driver answers with, and the floating-point key columns named when the key is inexact.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/change_errors.hpp"

namespace morvex::db {
namespace {

TEST(MissingRow, KeyValuesAndMessage) {
    const KeyPairs keys = {{"id", Json(7)}, {"name", Json("O'Brien")}, {"gone", Json(nullptr)}, {"f", Json(1.5)}};
    EXPECT_EQ(format_key_values(keys),
              (std::vector<std::string>{"id = 7", "name = \"O'Brien\"", "gone = null", "f = 1.5"}));
    // A text that is not valid UTF-8 is still worded, not thrown on.
    EXPECT_EQ(format_key_values({{"k", Json(std::string("\xff"))}}), (std::vector<std::string>{"k = \"\uFFFD\""}));

    const auto missing = no_matching_row_error(0, "update", keys);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.message(),
              "Cannot update row (id = 7, name = \"O'Brien\", gone = null, f = 1.5): no matching row was found. It "
              "may have been changed or deleted concurrently; refresh and try again. No changes were saved.");
    EXPECT_TRUE(no_matching_row_error(1, "delete", keys));
    EXPECT_TRUE(no_matching_row_error(3, "delete", {}));
    EXPECT_EQ(no_matching_row_error(0, "delete", {}).message(),
              "Cannot delete row (): no matching row was found. It may have been changed or deleted concurrently; "
              "refresh and try again. No changes were saved.");
}

TEST(MissingRow, AKeyWithFloatingPointColumnsNamesThem) {
    const KeyPairs keys = {{"a", Json(0.1)}, {"b", Json(2)}, {"c", Json(1e-30)}};
    const std::vector<std::string> one = {"a"};
    const std::vector<std::string> two = {"a", "c"};
    EXPECT_EQ(inexact_key_error("update", keys, one).message,
              "Cannot update row (a = 0.1, b = 2, c = 1e-30): this key does not find one row exactly. Key column a "
              "holds floating-point values, which can be stored with more digits than are shown, so a key as shown "
              "can fit another row or none; the row may also have been changed or deleted. No changes were saved.");
    EXPECT_EQ(inexact_key_error("delete", keys, two).message,
              "Cannot delete row (a = 0.1, b = 2, c = 1e-30): this key does not find one row exactly. Key columns a, "
              "c hold floating-point values, which can be stored with more digits than are shown, so a key as shown "
              "can fit another row or none; the row may also have been changed or deleted. No changes were saved.");
}

}  // namespace
}  // namespace morvex::db

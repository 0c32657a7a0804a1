// Change sets of the table grid: the three required lists, cell values kept with their JSON kind,
// row positions, column-value pairs, and the refusal order between lists.
#include <gtest/gtest.h>

#include "read_cases.hpp"
#include "records/data_changes.hpp"

namespace morvex::records::testing {
namespace {

// Reads the grid's change sets, from the whole set down to one cell edit, and checks both the
// refusals and the values that are kept. This base is the smallest valid object: the three lists
// may be empty but must be present. Edit cases set or drop its keys to reach one outcome, while
// the value tests read complete texts and then look at the kind, order and number of what arrived.
constexpr const char *empty_set = R"({"connection_id":"c1","database":"app","schema":"public","table":"users",)"
                                  R"("updates":[],"inserts":[],"deletes":[]})";

TEST(DataChangesReading, ChangeSet) {
    // In the case with two faults, the short pair under deletes is reported and not the bad
    // row_index under updates, although updates comes first in the array form. Rows may be arrays
    // as well: in [[[["id",1]]]] the brackets are, from outside in, the list of inserts, one row,
    // that row's only field and one pair.
    expect_edit_outcomes<DataChanges>(
        empty_set,
        {
            {"three empty lists", "{}", {}, "ok"},
            {"without deletes", "{}", {"deletes"}, "missing field `deletes`"},
            {"deletes null", R"({"deletes":null})", {}, "invalid type: null, expected a sequence"},
            {"deletes reported before updates",
             R"({"updates":[{"row_index":"x"}],"deletes":[{"primary_key_values":[["id"]]}]})",
             {},
             "invalid length 1, expected a tuple of size 2"},
            {"insert as text", R"({"inserts":["row"]})", {}, "invalid type: string \"row\", expected struct NewRow"},
            {"insert as empty array",
             R"({"inserts":[[]]})",
             {},
             "invalid length 0, expected struct NewRow with 1 element"},
            {"insert as array of one list", R"({"inserts":[[[["id",1]]]]})", {}, "ok"},
            {"delete without its key", R"({"deletes":[{"values":[]}]})", {}, "missing field `primary_key_values`"},
        });
    // The array form needs all seven elements, since no list has a default. Too few elements are
    // refused with the record's name and size, too many with a general text.
    expect_outcomes<DataChanges>({
        {"array form", R"(["c1","app","public","users",[],[],[]])", "ok"},
        {"array form without deletes", R"(["c1","app","public","users",[],[]])",
         "invalid length 6, expected struct DataChanges with 7 elements"},
        {"array form too long", R"(["c1","app","public","users",[],[],[],[]])",
         "invalid length 8, expected fewer elements in array"},
        {"null", "null", "invalid type: null, expected struct DataChanges"},
    });
}

TEST(DataChangesReading, CellChange) {
    constexpr const char *edit = R"({"row_index":3,"column_name":"age","old_value":null,"new_value":42,)"
                                 R"("primary_key_values":[["id",7]]})";
    // Row 18446744073709551615 is the largest unsigned 64-bit value, which neither a signed
    // integer nor a double could keep exactly. The base has old_value as null, which counts as
    // given, while dropping the key is refused. Pairs are read element by element before the
    // length is settled: [7] is too short as well, but the refusal concerns 7 as a column name.
    // With two keys dropped, row_index is named because it is declared first, whatever the order
    // of the drop list.
    expect_edit_outcomes<CellChange>(
        edit, {
                  {"row 0", R"({"row_index":0})", {}, "ok"},
                  {"largest row", R"({"row_index":18446744073709551615})", {}, "ok"},
                  {"row -1", R"({"row_index":-1})", {}, "invalid value: integer `-1`, expected usize"},
                  {"row as text", R"({"row_index":"3"})", {}, "invalid type: string \"3\", expected usize"},
                  {"row as float", R"({"row_index":3.0})", {}, "invalid type: floating point `3.0`, expected usize"},
                  {"without old value", "{}", {"old_value"}, "missing field `old_value`"},
                  {"unknown key with any value", R"({"rowIndex":{"a":[]}})", {}, "ok"},
                  {"first missing in declaration order",
                   "{}",
                   {"primary_key_values", "row_index"},
                   "missing field `row_index`"},
                  {"pair of three",
                   R"({"primary_key_values":[["id",7,8]]})",
                   {},
                   "invalid length 3, expected fewer elements in array"},
                  {"pair with number name",
                   R"({"primary_key_values":[[7,"id"]]})",
                   {},
                   "invalid type: integer `7`, expected a string"},
                  {"object in place of pair",
                   R"({"primary_key_values":[{"id":7}]})",
                   {},
                   "invalid type: map, expected a tuple of size 2"},
                  {"empty pair", R"({"primary_key_values":[[]]})", {}, "invalid length 0, expected a tuple of size 2"},
                  {"lone number in pair",
                   R"({"primary_key_values":[[7]]})",
                   {},
                   "invalid type: integer `7`, expected a string"},
              });
    expect_outcomes<CellChange>({
        {"array of five", R"([0,"c",1,2,[]])", "ok"},
        {"array of four", R"([0,"c",1,2])", "invalid length 4, expected struct CellChange with 5 elements"},
    });

    // Two key pairs share the name "id", one with text and one with null, and new_value is a whole
    // document. None of this may be converted, merged or flattened.
    const auto change = read_ok<CellChange>(
        R"({"row_index":3,"column_name":"doc","old_value":null,"new_value":{"a":[1,"2"]},)"
        R"("primary_key_values":[["id","42"],["id",null]]})");
    EXPECT_EQ(change.row_index.value, 3u);
    EXPECT_TRUE(change.old_value.is_null());
    EXPECT_EQ(change.new_value, Json::parse(R"({"a":[1,"2"]})"));
    // ASSERT_EQ stops the test on a wrong size, so the indexing below stays within bounds.
    ASSERT_EQ(change.primary_key_values.size(), 2u);
    EXPECT_TRUE(change.primary_key_values[0].second.is_string());  // "42" stays text
    EXPECT_TRUE(change.primary_key_values[1].second.is_null());
}

TEST(DataChangesReading, ListsKeepOrderAndRepeats) {
    // Inserts are written as objects and the delete as an array, which shows that both row forms
    // can occur in one change set.
    const auto changes = read_ok<DataChanges>(
        R"({"connection_id":"c1","database":"app","schema":"public","table":"users",)"
        R"("updates":[{"row_index":0,"column_name":"a","old_value":1,"new_value":[2],"primary_key_values":[]}],)"
        R"("inserts":[{"values":[["name","x"],["name","y"]]},{"values":[]}],"deletes":[[[["id",1]]]]})");
    ASSERT_EQ(changes.inserts.size(), 2u);
    // Both "name" pairs survive in their given order. A map keyed by column would keep just one of
    // x and y.
    EXPECT_EQ(changes.inserts[0].values, (std::vector<ColumnValue>{{"name", Json("x")}, {"name", Json("y")}}));
    // A row with no values still counts as an insert and is not dropped from the list.
    EXPECT_TRUE(changes.inserts[1].values.empty());
    ASSERT_EQ(changes.deletes.size(), 1u);
    EXPECT_EQ(changes.deletes[0].primary_key_values, (std::vector<ColumnValue>{{"id", Json(1)}}));
    // A one-element array stays an array and is not unwrapped to the number 2.
    EXPECT_EQ(changes.updates[0].new_value, Json::parse("[2]"));
}

}  // namespace
}  // namespace morvex::records::testing

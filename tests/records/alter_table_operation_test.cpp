// Alter-table operations: every tag in object and array form, tag refusals before field refusals,
// and the sequence texts of surplus elements (after the tag, and in an add-column's column).
#include <gtest/gtest.h>

#include "read_cases.hpp"
#include "records/alter_table_operation.hpp"

namespace morvex::records::testing {
namespace {

// Feeds JSON texts to the reader of AlterTableOperation and compares either the value read or the
// exact refusal text. An operation comes as an object with an `op` key or as an array that starts
// with the tag, and both forms must give the same value. The refusal tests also fix which error
// wins when an input has several, so a change in the order of checks shows up as a different text.
// This list is part of the unknown-tag texts, so a new tag or another order has to be entered here
// as well.
constexpr const char *all_tags =
    "one of `add_column`, `drop_column`, `rename_column`, `change_type`, `set_nullable`, `set_default`, "
    "`rename_table`";

TEST(AlterTableOperationReading, EveryKindInBothForms) {
    // The last member is the default value. The object form below leaves its key out and the array
    // form writes null, and both must read as no default.
    const ColumnDefinition email{"email", "text", true, false, std::nullopt};
    const struct {
        const char *object;
        const char *array;
        AlterTableOperation expected;
    } kinds[] = {
        {R"({"op":"add_column",)"
         R"("column":{"name":"email","data_type":"text","is_nullable":true,"is_primary_key":false}})",
         R"(["add_column",["email","text",true,false,null]])", AddColumn{email}},
        {R"({"op":"drop_column","column_name":"c"})", R"(["drop_column","c"])", DropColumn{"c"}},
        {R"({"op":"rename_column","old_name":"a","new_name":"b"})", R"(["rename_column","a","b"])",
         RenameColumn{"a", "b"}},
        {R"({"op":"change_type","column_name":"n","new_type":"bigint"})", R"(["change_type","n","bigint"])",
         ChangeColumnType{"n", "bigint"}},
        {R"({"op":"set_nullable","column_name":"n","nullable":false})", R"(["set_nullable","n",false])",
         SetNullable{"n", false}},
        {R"({"op":"set_default","column_name":"n","default_value":"0"})", R"(["set_default","n","0"])",
         SetDefault{"n", "0"}},
        {R"({"op":"rename_table","new_name":"t2"})", R"(["rename_table","t2"])", RenameTable{"t2"}},
    };
    // Each expected value is compared with both forms, so a field read from the wrong array
    // position shows up even where the object form is right.
    for (const auto &kind : kinds) {
        EXPECT_EQ(read_ok<AlterTableOperation>(kind.object), kind.expected) << kind.object;
        EXPECT_EQ(read_ok<AlterTableOperation>(kind.array), kind.expected) << kind.array;
    }
}

TEST(AlterTableOperationReading, KeysBesideTheTag) {
    // The tag may stand anywhere in the object, and keys the chosen operation does not use are
    // ignored, even `column_name`, which belongs to other operations. For `default_value`, a
    // missing key and null both mean no default, while "" stays an empty text: the three must not
    // be merged into two.
    const struct {
        const char *json;
        AlterTableOperation expected;
    } cases[] = {
        {R"({"column_name":"c","op":"drop_column"})", DropColumn{"c"}},
        {R"({"zz":1,"op":"drop_column","column_name":"c"})", DropColumn{"c"}},
        {R"({"op":"rename_table","new_name":"t2","column_name":"x"})", RenameTable{"t2"}},
        {R"({"op":"set_default","column_name":"n"})", SetDefault{"n", std::nullopt}},
        {R"({"op":"set_default","column_name":"n","default_value":null})", SetDefault{"n", std::nullopt}},
        {R"({"op":"set_default","column_name":"n","default_value":""})", SetDefault{"n", ""}},
        {R"(["set_default","n",null])", SetDefault{"n", std::nullopt}},
        {R"({"op":"add_column","column":{"name":"c","data_type":"int","is_nullable":false,"is_primary_key":true,)"
         R"("default_value":""}})",
         AddColumn{{"c", "int", false, true, ""}}},
    };
    for (const auto &c : cases) EXPECT_EQ(read_ok<AlterTableOperation>(c.json), c.expected) << c.json;
}

TEST(AlterTableOperationReading, TagRefusals) {
    // The refused tag is quoted as it was written: tags match by exact spelling, with no folding
    // of case or of hyphens to underscores. The third one, `change_column_type`, resembles the C++
    // type ChangeColumnType, but the tag for it is `change_type`.
    const std::string unknown_upper = std::string("unknown variant `DROP_COLUMN`, expected ") + all_tags;
    const std::string unknown_hyphen = std::string("unknown variant `drop-column`, expected ") + all_tags;
    const std::string unknown_in_array = std::string("unknown variant `change_column_type`, expected ") + all_tags;
    // The tag is settled before any field is looked at. With `op` 7 and `column_name` 5 the
    // refusal names the 7, although `column_name` comes first in byte order. An empty array counts
    // as a missing `op`, not as a wrong length.
    const struct {
        const char *label;
        const char *json;
        std::string outcome;
    } cases[] = {
        {"no tag", R"({"column_name":"c"})", "missing field `op`"},
        {"empty object", "{}", "missing field `op`"},
        {"empty array", "[]", "missing field `op`"},
        {"tag in capitals", R"({"op":"DROP_COLUMN","column_name":"c"})", unknown_upper},
        {"tag with hyphen", R"({"op":"drop-column"})", unknown_hyphen},
        {"unknown tag in array", R"(["change_column_type","a","b"])", unknown_in_array},
        {"tag as number", R"({"op":1})", "invalid type: integer `1`, expected variant identifier"},
        {"tag null", R"({"op":null})", "invalid type: null, expected variant identifier"},
        {"tag null in array", R"([null,"c"])", "invalid type: null, expected variant identifier"},
        {"tag before field errors", R"({"op":7,"column_name":5})",
         "invalid type: integer `7`, expected variant identifier"},
        {"operation as text", R"("drop_column")",
         "invalid type: string \"drop_column\", expected internally tagged enum AlterTableOperation"},
        {"operation null", "null", "invalid type: null, expected internally tagged enum AlterTableOperation"},
    };
    for (const auto &c : cases) EXPECT_EQ(read_outcome<AlterTableOperation>(Json::parse(c.json)), c.outcome) << c.label;
}

TEST(AlterTableOperationReading, FieldRefusals) {
    // Wrong types are met in byte order of the keys, missing fields in declared order. With
    // `old_name` 1 and `new_name` 2 the refusal names the 2, because "new_name" sorts first; with
    // both absent it names `old_name`. A column given as an array is read element by element, so
    // in the six-element case with 1 in place of a boolean the bad element is reported and not the
    // length.
    expect_outcomes<AlterTableOperation>({
        {"rename without old name", R"({"op":"rename_column","new_name":"b"})", "missing field `old_name`"},
        {"rename without names", R"({"op":"rename_column"})", "missing field `old_name`"},
        {"nullable has no default", R"({"op":"set_nullable","column_name":"c"})", "missing field `nullable`"},
        {"nullable as text", R"({"op":"set_nullable","column_name":"c","nullable":"true"})",
         "invalid type: string \"true\", expected a boolean"},
        {"new type null", R"({"op":"change_type","column_name":"c","new_type":null})",
         "invalid type: null, expected a string"},
        {"first wrong key by bytes", R"({"op":"rename_column","old_name":1,"new_name":2})",
         "invalid type: integer `2`, expected a string"},
        {"column null", R"({"op":"add_column","column":null})", "invalid type: null, expected struct ColumnDefinition"},
        {"column as text", R"({"op":"add_column","column":"c"})",
         "invalid type: string \"c\", expected struct ColumnDefinition"},
        {"without column", R"({"op":"add_column","column_name":"c"})", "missing field `column`"},
        {"column without primary-key flag",
         R"({"op":"add_column","column":{"name":"c","data_type":"int","is_nullable":true}})",
         "missing field `is_primary_key`"},
        {"column of six elements", R"({"op":"add_column","column":["c","int",true,false,null,1]})",
         "invalid length 6, expected 5 elements in sequence"},
        {"column of six with bad element", R"({"op":"add_column","column":["c","int",1,false,null,1]})",
         "invalid type: integer `1`, expected a boolean"},
        {"column of four elements", R"(["add_column",["c","int",true,false]])",
         "invalid length 4, expected struct ColumnDefinition with 5 elements"},
        {"column of six in array form", R"(["add_column",["c","int",true,false,null,1]])",
         "invalid length 6, expected 5 elements in sequence"},
    });
}

// Lengths leave out the tag: `rename_column` with "a", "b" and "c" is an array of four but is
// refused as length 3.
TEST(AlterTableOperationReading, ArrayLengths) {
    // Too few elements and too many have different texts: the first names the C++ type of the
    // operation, the second only the number of elements expected. The array form has no optional
    // places, so `set_default` needs its second element even when that is null, while the object
    // form may drop the key. Surplus is noticed only after the expected elements have been read,
    // so in the last case the 2 is refused before the extra "c".
    expect_outcomes<AlterTableOperation>({
        {"add column, none", R"(["add_column"])",
         "invalid length 0, expected struct variant AlterTableOperation::AddColumn with 1 element"},
        {"add column, two", R"(["add_column",["c","int",true,false,null],1])",
         "invalid length 2, expected 1 element in sequence"},
        {"drop column, none", R"(["drop_column"])",
         "invalid length 0, expected struct variant AlterTableOperation::DropColumn with 1 element"},
        {"drop column, two", R"(["drop_column","a","b"])", "invalid length 2, expected 1 element in sequence"},
        {"rename column, one", R"(["rename_column","a"])",
         "invalid length 1, expected struct variant AlterTableOperation::RenameColumn with 2 elements"},
        {"rename column, three", R"(["rename_column","a","b","c"])",
         "invalid length 3, expected 2 elements in sequence"},
        {"change type, one", R"(["change_type","a"])",
         "invalid length 1, expected struct variant AlterTableOperation::ChangeColumnType with 2 elements"},
        {"set nullable, none", R"(["set_nullable"])",
         "invalid length 0, expected struct variant AlterTableOperation::SetNullable with 2 elements"},
        {"set default needs both", R"(["set_default","n"])",
         "invalid length 1, expected struct variant AlterTableOperation::SetDefault with 2 elements"},
        {"rename table, none", R"(["rename_table"])",
         "invalid length 0, expected struct variant AlterTableOperation::RenameTable with 1 element"},
        {"rename table, two", R"(["rename_table","t","u"])", "invalid length 2, expected 1 element in sequence"},
        {"field error before surplus", R"(["rename_column","a",2,"c"])",
         "invalid type: integer `2`, expected a string"},
    });
}

}  // namespace
}  // namespace morvex::records::testing

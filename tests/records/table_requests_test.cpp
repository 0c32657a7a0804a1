// Create- and alter-table requests: column definitions, the two lists, and a faulty operation
// refusing the whole request with its own text alone.
#include <gtest/gtest.h>

#include "read_cases.hpp"
#include "records/table_requests.hpp"

namespace morvex::records::testing {
namespace {

// The base request for the edits below. Its column has no default_value, so reading it unchanged
// also relies on that key being optional.
constexpr const char *create_users =
    R"({"connection_id":"c1","database":"app","schema":"public","table_name":"users",)"
    R"("columns":[{"name":"id","data_type":"serial","is_nullable":false,"is_primary_key":true}]})";
// An empty list of operations is a valid request, which lets the first case below read this text
// without any edit.
constexpr const char *alter_users =
    R"({"connection_id":"c1","database":"app","schema":"public","table_name":"users","operations":[]})";

TEST(CreateTableRequestReading, Columns) {
    // An edit replaces the whole columns list, so the faulty column is the sole one in its
    // request. Nothing is converted: 1 is no boolean and 5 is no text. A column given as an array
    // needs all five elements, with null for no default, although an object may leave
    // default_value out.
    expect_edit_outcomes<CreateTableRequest>(
        create_users,
        {
            {"no columns", R"({"columns":[]})", {}, "ok"},
            {"columns null", R"({"columns":null})", {}, "invalid type: null, expected a sequence"},
            {"without database", "{}", {"database"}, "missing field `database`"},
            {"database null", R"({"database":null})", {}, "invalid type: null, expected a string"},
            {"nullable as 1",
             R"({"columns":[{"name":"a","data_type":"int","is_nullable":1,"is_primary_key":false}]})",
             {},
             "invalid type: integer `1`, expected a boolean"},
            {"default as number",
             R"({"columns":[{"name":"a","data_type":"int","is_nullable":true,"is_primary_key":false,"default_value":5}]})",
             {},
             "invalid type: integer `5`, expected a string"},
            {"column as array of six",
             R"({"columns":[["a","int",true,false,null,1]]})",
             {},
             "invalid length 6, expected fewer elements in array"},
            {"column array without default",
             R"({"columns":[["a","int",true,false]]})",
             {},
             "invalid length 4, expected struct ColumnDefinition with 5 elements"},
        });
    // By position a request is connection, database, schema, table name and then the columns.
    expect_outcomes<CreateTableRequest>({
        {"array form", R"(["c1","app","public","t",[]])", "ok"},
        {"array of four", R"(["c1","app","public","t"])",
         "invalid length 4, expected struct CreateTableRequest with 5 elements"},
        {"text", R"("t")", "invalid type: string \"t\", expected struct CreateTableRequest"},
    });

    // One list mixes a column in object form with one in array form, so the form is chosen per
    // element and not per list.
    const auto request = read_ok<CreateTableRequest>(
        R"({"connection_id":"c1","database":"app","schema":"public","table_name":"t","columns":[)"
        R"({"name":"id","data_type":"int","is_nullable":false,"is_primary_key":true,"default_value":""},)"
        R"(["note","text",true,false,null]]})");
    // An empty default stays an empty text and must not collapse into no default, which is what
    // the null of the second column gives.
    EXPECT_EQ(request.columns, (std::vector<ColumnDefinition>{{"id", "int", false, true, ""},
                                                              {"note", "text", true, false, std::nullopt}}));
}

TEST(AlterTableRequestReading, Operations) {
    // In the case of three operations the first and third are sound, yet the request is refused
    // with the text of the second, which carries no index. A single operation outside a list is
    // not wrapped into one, and leaving the list out is refused although an empty list is fine.
    expect_edit_outcomes<AlterTableRequest>(
        alter_users,
        {
            {"no operations", "{}", {}, "ok"},
            {"operations as object",
             R"({"operations":{"op":"drop_column","column_name":"a"}})",
             {},
             "invalid type: map, expected a sequence"},
            {"second of three faulty",
             R"({"operations":[{"op":"drop_column","column_name":"a"},{"op":"set_nullable","column_name":"b"},)"
             R"({"op":"rename_table","new_name":"x"}]})",
             {},
             "missing field `nullable`"},
            {"without operations", "{}", {"operations"}, "missing field `operations`"},
        });
    expect_outcomes<AlterTableRequest>({
        {"array of six", R"(["c1","app","public","t",[],1])", "invalid length 6, expected fewer elements in array"},
    });

    // In array form the operation's tag comes first and its fields follow:
    // ["rename_column","a","b"] reads as RenameColumn with "a" and "b".
    const auto request = read_ok<AlterTableRequest>(
        R"({"connection_id":"c1","database":"app","schema":"public","table_name":"users","operations":[)"
        R"(["rename_column","a","b"],{"op":"drop_column","column_name":"c"}]})");
    // The comparison covers the type of each operation, its fields and the order, which matters
    // because one operation can depend on an earlier one.
    EXPECT_EQ(request.operations, (std::vector<AlterTableOperation>{RenameColumn{"a", "b"}, DropColumn{"c"}}));
}

}  // namespace
}  // namespace morvex::records::testing

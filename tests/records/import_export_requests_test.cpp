// Import and export requests: optional texts, lists of rows whose values keep their JSON kind
// (integers beyond 2^53 unrounded, signed and unsigned apart), and the array forms.
#include <gtest/gtest.h>

#include "read_cases.hpp"
#include "records/import_export_requests.hpp"
#include "records/json_write.hpp"

namespace morvex::records::testing {
namespace {

// Holds each required member with an empty row list, so a refusal in the edited cases comes from
// the edit and not from the base text.
constexpr const char *import_users =
    R"({"connection_id":"c1","database":"app","schema":"public","table":"users","columns":["id","name"],"rows":[]})";
// Has no filter key, so the edit "{}" stands for an absent filter below.
constexpr const char *export_users =
    R"({"connection_id":"c1","database":"app","schema":"public","table":"users","format":"csv"})";
constexpr const char *export_query = R"({"connection_id":"c1","database":"app","sql":"SELECT 1","format":"json"})";
// Leaves out table_name and connection_id, which is why the unedited text doubles as the "table
// name absent" case.
constexpr const char *export_result = R"({"columns":["a"],"rows":[[1]],"format":"json"})";

// Checks the stored kind of each number before its value, because get would convert between number
// kinds without complaint and hide a change of kind.
TEST(ImportDataRequestReading, RowsKeepEveryValueExactly) {
    const auto request = read_ok<ImportDataRequest>(
        R"({"connection_id":"c1","database":"app","schema":"public","table":"users","columns":["id","id"],)"
        R"("rows":[[18446744073709551615,-9223372036854775808,9007199254740993,1.5,-3],)"
        R"([2,null,true],[],[{"a":[1]},["x"],"42"]]})");
    // Stops the test on a wrong count, since the lines below index up to row 3. The rows hold 5,
    // 3, 0 and 3 values against two columns, so reading does not compare row length with the
    // column list.
    ASSERT_EQ(request.rows.size(), 4u);
    // The slice stays in a local because numbers refers into it.
    const auto rows = request.rows.slice(0, 4);
    const auto &numbers = rows[0];
    // 18446744073709551615 is 2^64 - 1, which fits the unsigned kind only; a double would round it
    // up to 2^64.
    EXPECT_TRUE(numbers[0].is_number_unsigned());
    EXPECT_EQ(numbers[0].get<std::uint64_t>(), 18446744073709551615ULL);
    // is_number_integer is also true for unsigned values, so the second half is what proves the
    // signed kind.
    EXPECT_TRUE(numbers[1].is_number_integer() && !numbers[1].is_number_unsigned());
    EXPECT_EQ(numbers[1].get<std::int64_t>(), INT64_MIN);
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold; rounding would
    // give 9007199254740992.
    EXPECT_TRUE(numbers[2].is_number_unsigned());
    EXPECT_EQ(numbers[2].get<std::uint64_t>(), 9007199254740993ULL);
    EXPECT_TRUE(numbers[3].is_number_float());
    EXPECT_TRUE(numbers[4].is_number_integer());
    // Written back digit for digit: nothing passed through a double.
    EXPECT_EQ(to_json_text(rows[0]), "[18446744073709551615,-9223372036854775808,9007199254740993,1.5,-3]");
    // The text "42" keeps its quotes, so a string of digits does not turn into a number.
    EXPECT_EQ(to_json_text(rows[3]), R"([{"a":[1]},["x"],"42"])");
    // An empty row keeps its place; dropping it would shift the rows after it.
    EXPECT_TRUE(rows[2].empty());
    // The repeated column name stays twice and in order, as nothing at this stage merges names.
    EXPECT_EQ(request.columns, (std::vector<std::string>{"id", "id"}));
}

TEST(ImportDataRequestReading, Refusals) {
    // Each entry gives a label, the keys to set over the base text, the keys to take out and the
    // expected outcome. A table_name key does not stand in for table: with table removed, the
    // refusal still names table.
    expect_edit_outcomes<ImportDataRequest>(
        import_users,
        {
            {"rows of mixed lengths", R"({"rows":[[1,"a"],[2,null,true],[]]})", {}, "ok"},
            {"row that is not a list", R"({"rows":[1,2]})", {}, "invalid type: integer `1`, expected a sequence"},
            {"rows null", R"({"rows":null})", {}, "invalid type: null, expected a sequence"},
            {"column name as number", R"({"columns":["id",7]})", {}, "invalid type: integer `7`, expected a string"},
            {"table under table_name", R"({"table_name":"users"})", {"table"}, "missing field `table`"},
        });
    // In the array form members go by position. The last of the six, rows, has no default, so five
    // elements are refused by length.
    expect_outcomes<ImportDataRequest>({
        {"array form", R"(["c1","app","public","users",["id"],[[1]]])", "ok"},
        {"array of five", R"(["c1","app","public","users",["id"]])",
         "invalid length 5, expected struct ImportDataRequest with 6 elements"},
    });
}

// The format is plain text to the reader: "CSV", "pdf" and the empty text all pass, so code that
// acts on the format has to judge it.
TEST(ExportRequestReading, OptionalFilterAndFreeFormat) {
    expect_edit_outcomes<ExportRequest>(
        export_users, {
                          {"format in capitals", R"({"format":"CSV"})", {}, "ok"},
                          {"format unknown to writers", R"({"format":"pdf"})", {}, "ok"},
                          {"empty format", R"({"format":""})", {}, "ok"},
                          {"filter as number", R"({"filter":5})", {}, "invalid type: integer `5`, expected a string"},
                          {"without format", "{}", {"format"}, "missing field `format`"},
                      });
    // Returns the optional by value, so the result outlives the decoded request it is taken from.
    const auto filter_of = [](const char *set) { return decode_ok<ExportRequest>(edited(export_users, set)).filter; };
    EXPECT_EQ(filter_of("{}"), std::nullopt);
    EXPECT_EQ(filter_of(R"({"filter":null})"), std::nullopt);
    // An empty filter is a present one: it compares equal to "" and not to nullopt, unlike an
    // absent or null filter.
    EXPECT_EQ(filter_of(R"({"filter":""})"), "");
    // The filter may be left out of an object but not out of an array: five elements fall short,
    // while a null in sixth place is accepted.
    expect_outcomes<ExportRequest>({
        {"array without filter", R"(["c1","app","public","users","csv"])",
         "invalid length 5, expected struct ExportRequest with 6 elements"},
        {"array with null filter", R"(["c1","app","public","users","csv",null])", "ok"},
    });
}

TEST(QueryExportRequestReading, OptionalTableName) {
    // With two members missing, the refusal names connection_id, the one declared first. A key
    // called table is unknown to this record, so its value 7 is never looked at.
    expect_edit_outcomes<QueryExportRequest>(
        export_query,
        {
            {"table name null", R"({"table_name":null})", {}, "ok"},
            {"without sql", "{}", {"sql"}, "missing field `sql`"},
            {"without connection and format", "{}", {"connection_id", "format"}, "missing field `connection_id`"},
            {"table under table", R"({"table":7})", {}, "ok"},
        });
    // The optional table name has to fill its place in the array form, so four elements are one
    // too few.
    expect_outcomes<QueryExportRequest>({
        {"array of four", R"(["c1","app","SELECT 1","csv"])",
         "invalid length 4, expected struct QueryExportRequest with 5 elements"},
    });
}

TEST(ExportResultRequestReading, RowsWithoutConnection) {
    expect_edit_outcomes<ExportResultRequest>(
        export_result, {
                           {"table name absent", "{}", {}, "ok"},
                           {"without format", "{}", {"format"}, "missing field `format`"},
                           {"row as map", R"({"rows":[{"a":1}]})", {}, "invalid type: map, expected a sequence"},
                       });
    // The array order is columns, rows, format, table name, connection. Only the last may be left
    // off: four elements pass and three do not, while a sixth is refused as too many.
    expect_outcomes<ExportResultRequest>({
        {"array of three", R"([["a"],[[1]],"csv"])",
         "invalid length 3, expected struct ExportResultRequest with 5 elements"},
        {"array of six", R"([["a"],[[1]],"csv",null,"c1",0])", "invalid length 6, expected fewer elements in array"},
        {"array of four", R"([["a"],[[1]],"csv",null])", "ok"},
        {"array of five", R"([["a"],[[1]],"csv",null,"c1"])", "ok"},
        {"connection as number", R"({"columns":[],"rows":[],"format":"sql","connection_id":7})",
         "invalid type: integer `7`, expected a string"},
    });
    // Unlike the import request, whose rows are read through slice, these rows are indexed
    // directly, so the signed and unsigned kinds are checked here again.
    const auto request = read_ok<ExportResultRequest>(
        R"({"columns":["a"],"rows":[[-1,18446744073709551615]],"format":"sql"})");
    EXPECT_EQ(request.table_name, std::nullopt);
    EXPECT_EQ(request.connection_id, std::nullopt);
    // -1 has to be of the signed kind, while its neighbour 2^64 - 1 fits only the unsigned one.
    EXPECT_TRUE(request.rows[0][0].is_number_integer() && !request.rows[0][0].is_number_unsigned());
    EXPECT_TRUE(request.rows[0][1].is_number_unsigned());
}

}  // namespace
}  // namespace morvex::records::testing

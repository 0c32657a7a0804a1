// The console's and the grid's answers: QueryResult's two keys that may be left out, cells of every
// JSON kind written exactly, a page's -1 count, the plan tree, and the valid statement as null.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "records/json_write.hpp"
#include "records/query_results.hpp"

namespace morvex::records {
namespace {

// Builds query, page, plan and validation results in memory and compares their JSON text character
// for character, so member order, omitted keys and nulls are all part of the check. Members that a
// case does not set show the records' defaults in the expected text. Rows pass through
// ResultRows::from_json, which takes a list of rows, each a list of Json cells. The plan test
// nests nodes to show that children are written by the same rules as their parent.
constexpr const char *kCapNotice =
    "Showing the first 50,000 of 120,000 rows. Add a LIMIT or filter to see the others, or use Export to write "
    "all of them to a file (it runs the query again).";
// Like the notice above, this holds no quote, backslash or control character, so the expected
// texts can splice it in unescaped.
constexpr const char *kSetsNotice = "The query returned 2 result sets; showing the last one.";

TEST(QueryResults, QueryResultLeavesOutOnlyEmptyNoticesAndUncutRows) {
    struct Case {
        const char *label;
        // Designated initializers must follow the order in which the members are declared, which
        // is also the order of the written keys.
        QueryResult result;
        std::string expected;
    };
    // rows_affected and execution_time_ms are written even when 0. Only notices and total_rows may
    // vanish: the former when empty, the latter when unset. The two are independent, as the second
    // and last cases with just one of them show.
    const Case cases[] = {
        {"statement that changes rows",
         {.rows_affected = 3, .execution_time_ms = 12},
         R"({"columns":[],"rows":[],"rows_affected":3,"execution_time_ms":12,"is_select":false})"},
        {"row-returning statement without rows",
         {.columns = {"id", "name"}, .is_select = true},
         R"({"columns":["id","name"],"rows":[],"rows_affected":0,"execution_time_ms":0,"is_select":true})"},
        {"notices with uncut rows",
         {.columns = {"n"},
          .rows = ResultRows::from_json({{Json(1)}}),
          .execution_time_ms = 4,
          .is_select = true,
          .notices = {kSetsNotice}},
         std::string(R"({"columns":["n"],"rows":[[1]],"rows_affected":0,"execution_time_ms":4,"is_select":true,)") +
             R"("notices":[")" + kSetsNotice + R"("]})"},
        {"rows cut at the cap",
         {.columns = {"n"},
          .rows = ResultRows::from_json({{Json(1)}, {Json(2)}}),
          .execution_time_ms = 870,
          .is_select = true,
          .notices = {kSetsNotice, kCapNotice},
          .total_rows = 120000},
         std::string(R"({"columns":["n"],"rows":[[1],[2]],"rows_affected":0,"execution_time_ms":870,)") +
             R"("is_select":true,"notices":[")" + kSetsNotice + R"(",")" + kCapNotice + R"("],"total_rows":120000})"},
        {"total rows without notices",
         {.is_select = true, .total_rows = std::numeric_limits<std::uint64_t>::max()},
         R"({"columns":[],"rows":[],"rows_affected":0,"execution_time_ms":0,"is_select":true,)"
         R"("total_rows":18446744073709551615})"},
    };
    for (const auto &c : cases) EXPECT_EQ(to_json_text(c.result), c.expected) << c.label;
}

TEST(QueryResults, CellsOfEveryKindAreWrittenExactly) {
    // Integers past 2^53 arrive as text from the drivers, but a cell that holds a 64-bit integer
    // must still come out digit for digit rather than through a double.
    const char *row_text =
        R"([null,true,false,0,-9223372036854775808,18446744073709551615,"9007199254740993",1.5,-0.25,123456.789,)"
        R"("Zoë \"q\"\n",[1,["x"]],{"a":null,"b":{"c":2}},"\\x00ff","NaN",""])";
    // The same text serves as input and as expected output. It must therefore stay in the writer's
    // own compact form, without blanks between tokens and with object keys already sorted.
    const Json row = Json::parse(row_text);
    // One column for each of the 16 cells, all named c, since only their number matters here.
    QueryResult result{.columns = std::vector<std::string>(row.size(), "c"), .is_select = true};
    // The second row is given without cells to bring about the padding.
    result.rows = ResultRows::from_json({row.get<std::vector<Json>>(), {}});
    std::string columns_text;
    for (std::size_t i = 0; i < row.size(); ++i) columns_text += i == 0 ? R"("c")" : R"(,"c")";
    // Every row holds one cell per column: a short row is padded with null.
    std::string nulls_row = "[null";
    // Starts at 1 because the string already holds the first null; 16 columns give one null and 15
    // more.
    for (std::size_t i = 1; i < row.size(); ++i) nulls_row += ",null";
    EXPECT_EQ(to_json_text(result), R"({"columns":[)" + columns_text + R"(],"rows":[)" + row_text + "," + nulls_row +
                                        R"(]],"rows_affected":0,"execution_time_ms":0,"is_select":true})");

    // This page has no columns, yet its row is written in full. Its total_rows appears as 0,
    // unlike in a QueryResult, where an unset total is left out.
    FetchRowsResult page{.rows = ResultRows::from_json({row.get<std::vector<Json>>()})};
    EXPECT_EQ(to_json_text(page),
              std::string(R"({"columns":[],"rows":[)") + row_text + R"(],"total_rows":0,"offset":0,"limit":0})");

    // Rows of no columns still count: each is an empty array.
    QueryResult no_columns{.rows = ResultRows::from_json({{}, {}}), .is_select = true};
    EXPECT_EQ(to_json_text(no_columns),
              R"({"columns":[],"rows":[[],[]],"rows_affected":0,"execution_time_ms":0,"is_select":true})");
}

TEST(QueryResults, PageOfRows) {
    // total_rows must be signed to carry -1, which is written as a plain number. The null cell in
    // the second row stays null within its own one-cell array.
    FetchRowsResult page{
        .columns = {{.name = "id", .data_type = "integer", .is_primary_key = true, .ordinal_position = 1}},
        .rows = ResultRows::from_json({{Json(7)}, {Json(nullptr)}}),
        .total_rows = -1,
        .offset = 100,
        .limit = 50};
    EXPECT_EQ(to_json_text(page),
              R"({"columns":[{"name":"id","data_type":"integer","is_nullable":false,"is_primary_key":true,)"
              R"("default_value":null,"ordinal_position":1,"is_auto_generated":false}],)"
              R"("rows":[[7],[null]],"total_rows":-1,"offset":100,"limit":50})");
}

TEST(QueryResults, PlanTree) {
    // rows_actual is set to 0 and must be written as 0, since null is what an unset count gives.
    // The costs are floating point, so a startup cost of 0 comes out as 0.0.
    ExplainNode scan{.node_type = "Seq Scan",
                     .relation = "orders",
                     .startup_cost = 0,
                     .total_cost = 35.5,
                     .actual_time_ms = 0.012,
                     .rows_estimated = 2550,
                     .rows_actual = 0,
                     .width = 4,
                     .filter = "(id > 10)"};
    // NaN and infinity have no JSON form and become null, so a reader cannot tell them from absent
    // values. The scan node is copied into children, so it has to be complete at this point.
    ExplainNode hash{.node_type = "Hash",
                     .startup_cost = std::numeric_limits<double>::quiet_NaN(),
                     .total_cost = std::numeric_limits<double>::infinity(),
                     .children = {scan}};
    // The plan is three levels deep. The last child sets nothing but its type and so shows a
    // node's defaults: costs of 0.0, no relation, no actual figures and an empty children list.
    ExplainResult executed{.plan = {.node_type = "Hash Join",
                                    .startup_cost = 1,
                                    .total_cost = 1234.56,
                                    .actual_time_ms = 3.25,
                                    .rows_estimated = 10,
                                    .rows_actual = 9,
                                    .width = 8,
                                    .children = {hash, {.node_type = "Result"}}},
                           .raw_text = "Hash Join  (cost=1.00..)\n  ->  Hash",
                           .execution_time_ms = 5};
    // The piece with the filter uses ~ as raw string delimiter, because the filter text contains a
    // closing parenthesis followed by a quote, which would end a plain raw literal. In the raw
    // text the \n is a backslash and an n, which is how the writer escapes the newline.
    EXPECT_EQ(to_json_text(executed),
              R"({"plan":{"node_type":"Hash Join","relation":null,"startup_cost":1.0,"total_cost":1234.56,)"
              R"("actual_time_ms":3.25,"rows_estimated":10,"rows_actual":9,"width":8,"filter":null,"children":[)"
              R"({"node_type":"Hash","relation":null,"startup_cost":null,"total_cost":null,"actual_time_ms":null,)"
              R"("rows_estimated":0,"rows_actual":null,"width":0,"filter":null,"children":[)"
              R"({"node_type":"Seq Scan","relation":"orders","startup_cost":0.0,"total_cost":35.5,)"
              R"~("actual_time_ms":0.012,"rows_estimated":2550,"rows_actual":0,"width":4,"filter":"(id > 10)",)~"
              R"("children":[]}]},)"
              R"({"node_type":"Result","relation":null,"startup_cost":0.0,"total_cost":0.0,"actual_time_ms":null,)"
              R"("rows_estimated":0,"rows_actual":null,"width":0,"filter":null,"children":[]}]},)"
              R"("raw_text":"Hash Join  (cost=1.00..)\n  ->  Hash","execution_time_ms":5})");
}

TEST(QueryResults, ValidationOutcome) {
    struct Case {
        const char *label;
        // The optional itself is what gets written, so a valid statement yields a bare null and
        // not an object with empty members.
        std::optional<ValidationError> outcome;
        const char *expected;
    };
    // An error without a position still writes the key, with null as its value.
    const Case cases[] = {
        {"valid statement", std::nullopt, "null"},
        {"error with position", ValidationError{"syntax error at or near \"FORM\"", 10},
         R"({"message":"syntax error at or near \"FORM\"","position":10})"},
        {"error without position", ValidationError{"relation \"nope\" does not exist", std::nullopt},
         R"({"message":"relation \"nope\" does not exist","position":null})"},
    };
    for (const auto &c : cases) EXPECT_EQ(to_json_text(c.outcome), c.expected) << c.label;
}

}  // namespace
}  // namespace morvex::records

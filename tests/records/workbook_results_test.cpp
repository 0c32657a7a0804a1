// The workbook answers: the preview nested in place, cells of the kinds a sheet yields, and sheets
// without data or error cells written with empty arrays and zero counts.
#include <gtest/gtest.h>

#include <string>

#include "records/json_write.hpp"
#include "records/workbook_results.hpp"

namespace morvex::records {
namespace {

// Each test builds a result record in memory, turns it into text with to_json_text and compares
// that with one exact string. No workbook is opened, so only the record-to-JSON step is under
// test. Since the whole text is compared, a renamed key, a changed key order or added whitespace
// fails the test just as a wrong value does.
TEST(WorkbookResults, PreviewNestsTheSheet) {
    WorkbookPreview preview{.sheet_names = {"Orders", "Notes"},
                            .default_sheet = "Orders",
                            .sheet = {.name = "Orders",
                                      .headers = {"id", "placed", "paid", "total"},
                                      .preview_rows = {{Json(1), Json("2024-05-01"), Json(true), Json(12.5)},
                                                       {Json(2), Json(nullptr), Json(false), Json("#DIV/0!")}},
                                      .total_data_rows = 250,
                                      .inferred_types = {"integer", "date", "boolean", "numeric"},
                                      .error_cells = {"D3"},
                                      .error_cell_count = 1},
                            .token = "wb-7f3a"};
    // The rows mix integer, text, boolean, fraction and null cells, and each must keep its JSON
    // type: 12.5 stays a bare number, the null cell is written as null, and the error cell travels
    // as the plain text "#DIV/0!".
    EXPECT_EQ(to_json_text(preview),
              R"({"sheet_names":["Orders","Notes"],"default_sheet":"Orders","sheet":{"name":"Orders",)"
              R"("headers":["id","placed","paid","total"],)"
              R"("preview_rows":[[1,"2024-05-01",true,12.5],[2,null,false,"#DIV/0!"]],"total_data_rows":250,)"
              R"("inferred_types":["integer","date","boolean","numeric"],"error_cells":["D3"],"error_cell_count":1},)"
              R"("token":"wb-7f3a"})");
}

TEST(WorkbookResults, SheetsWithoutDataOrErrors) {
    // Fields left out of the initializer keep their defaults, and the expected text shows that
    // they are still written, as [] or 0, rather than skipped.
    SheetPreview headers_only{.name = "Empty", .headers = {"a"}, .inferred_types = {"text"}};
    EXPECT_EQ(to_json_text(headers_only),
              R"({"name":"Empty","headers":["a"],"preview_rows":[],"total_data_rows":0,"inferred_types":["text"],)"
              R"("error_cells":[],"error_cell_count":0})");

    // The comma needs no escape inside a JSON string while the quotes do, and an empty cell text
    // must come out as "", not as null.
    SheetData whole{.name = "Notes",
                    .headers = {"n", "text"},
                    .rows = {{Json(1), Json("a, \"b\"")}, {Json(2), Json("")}},
                    .inferred_types = {"integer", "text"}};
    EXPECT_EQ(to_json_text(whole), R"({"name":"Notes","headers":["n","text"],"rows":[[1,"a, \"b\""],[2,""]],)"
                                   R"("inferred_types":["integer","text"],"error_cells":[],"error_cell_count":0})");
    EXPECT_EQ(to_json_text(SheetData{.name = "Blank"}),
              R"({"name":"Blank","headers":[],"rows":[],"inferred_types":[],"error_cells":[],"error_cell_count":0})");
}

}  // namespace
}  // namespace morvex::records

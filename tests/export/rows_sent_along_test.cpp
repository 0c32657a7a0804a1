// The rows on screen, sent along by the interface: exported as a text answer or into a file of
// every format, with no connection open at all.
#include <gtest/gtest.h>

#include "export/commands_fixture.hpp"
#include "export/xlsx_reader.hpp"

namespace morvex::exporting::testing {
namespace {

// Checks that rows passed in the request itself are exported the same way as text and as a file,
// and that a workbook keeps their values. One request builder and one shared set of awkward rows
// feed both tests, which go through the command surface and compare complete answers. The text
// formats are compared byte for byte, while the workbook is read back cell by cell.
class RowsSentAlongTest : public ::testing::Test, public CommandSurface {
protected:
    // Column "id" appears twice on purpose: CSV and SQL repeat it, while JSON, whose keys would
    // collide, names the second "id_2". With a null table name, the SQL export inserts into
    // "query_result".
    static Json rows_request(const std::string &format, const Json &rows, const Json &table_name = nullptr) {
        return Json{{"columns", {"id", "note", "id"}}, {"rows", rows}, {"format", format}, {"table_name", table_name}};
    }
    // The second row has two cells for three columns. 9007199254740993 is 2^53 + 1, which a double
    // cannot hold, so a conversion through floating point would show up as a changed digit.
    const Json rows_ = Json::array({Json::array({1, "=HYPERLINK(\"x\")", 2.5}), Json::array({nullptr, "a\nb"}),
                                    Json::array({9007199254740993LL, true, Json::array({1, 2})})});
};

TEST_F(RowsSentAlongTest, TextsOfEveryFormat) {
    const struct {
        const char *format;
        Json rows;
        std::string expected;
    } cases[] = {
        {"csv", rows_, "id,note,id\n1,\"'=HYPERLINK(\"\"x\"\")\",2.5\n,\"a\nb\"\n9007199254740993,true,\"[1,2]\"\n"},
        {"json", Json::array({Json::array({1, "x", 2})}),
         "[\n  {\n    \"id\": 1,\n    \"note\": \"x\",\n    \"id_2\": 2\n  }\n]"},
        {"sql", rows_,
         "INSERT INTO \"query_result\" (\"id\", \"note\", \"id\") VALUES (1, '=HYPERLINK(\"x\")', 2.5);\n"
         "INSERT INTO \"query_result\" (\"id\", \"note\", \"id\") VALUES (NULL, 'a\nb');\n"
         "INSERT INTO \"query_result\" (\"id\", \"note\", \"id\") VALUES (9007199254740993, true, '[1,2]');\n"},
        {"csv", Json::array(), "id,note,id\n"},
        {"json", Json::array(), "[]"},
        {"sql", Json::array(), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(text_answer(call("export_query_result", {{"request", rows_request(c.format, c.rows)}})), c.expected);
        const auto target = scratch_ / (std::string("rows.") + c.format);
        EXPECT_EQ(call("export_query_result_to_file",
                       {{"request", rows_request(c.format, c.rows)}, {"filePath", target.string()}}),
                  "ok: null");
        EXPECT_EQ(read_bytes(target), c.expected);
    }
    EXPECT_EQ(call("export_query_result", {{"request", rows_request("xlsx", rows_)}}),
              "error: xlsx export must use export_query_result_to_file");
    // Format names are case-sensitive: "sql" is accepted above, "Sql" is not.
    EXPECT_EQ(call("export_query_result", {{"request", rows_request("Sql", rows_)}}), "error: Unsupported format: Sql");
    EXPECT_EQ(call("export_query_result_to_file", {{"request", rows_request("tsv", rows_)}, {"filePath", "x"}}),
              "error: Unsupported format: tsv");
}

TEST_F(RowsSentAlongTest, XlsxFile) {
    const auto target = scratch_ / "rows.xlsx";
    ASSERT_EQ(call("export_query_result_to_file",
                   {{"request", rows_request("xlsx", rows_, "on screen")}, {"filePath", target.string()}}),
              "ok: null");
    const auto book = read_workbook(target, scratch_);
    EXPECT_EQ(book["sheets"], Json::array({"on screen"}));
    const Json &cells = book["cells"];
    // A string cell keeps the formula text inert, so it needs no leading apostrophe as in CSV.
    EXPECT_EQ(cells["B2"]["value"], "=HYPERLINK(\"x\")");
    EXPECT_EQ(cells["B2"]["type"], "s");
    EXPECT_EQ(cells["C2"]["value"], 2.5);
    // Sheet row 3 is the second data row, below the header, and has no third cell.
    EXPECT_FALSE(cells.contains("C3"));
    // Stored as text to keep every digit.
    EXPECT_EQ(cells["A4"]["value"], "9007199254740993");
    EXPECT_EQ(cells["B4"]["value"], true);
    EXPECT_EQ(cells["C4"]["value"], "[1,2]");
}

}  // namespace
}  // namespace morvex::exporting::testing

// The .xlsx/.xlsm and .ods readers on the committed samples and on small packages built for single
// rules: shared and inline strings, date styles and date systems, ODS value types and repeats.
#include <gtest/gtest.h>

#include "export/import_sheets.hpp"
#include "workbook/sample_sheets.hpp"
#include "workbook/workbook.hpp"
#include "workbook/workbook_files.hpp"

namespace morvex::workbook::testing {
namespace {

using records::Json;

// Runs spreadsheet packages through open_workbook and read_sheet and compares the parsed headers,
// rows, inferred types and error cells with exact expected values. The sample test checks whole
// sheets through expect_same_sheet; the others assemble a small package with make_zip, hand it to
// read_first_sheet and check the result in place. The first row with content becomes the headers,
// so the expected rows start below it.
void expect_same_sheet(const exporting::ParsedSheet &actual, const exporting::ParsedSheet &expected) {
    EXPECT_EQ(actual.headers, expected.headers);
    // This check is fatal because the loop indexes both row lists with one counter and could run
    // past the shorter one. It leaves only this helper; the calling test goes on.
    ASSERT_EQ(actual.rows.size(), expected.rows.size());
    for (std::size_t r = 0; r < actual.rows.size(); ++r)
        EXPECT_EQ(Json(actual.rows[r]), Json(expected.rows[r])) << "row " << r;
    EXPECT_EQ(actual.inferred_types, expected.inferred_types);
    EXPECT_EQ(actual.error_cells, expected.error_cells);
    EXPECT_EQ(actual.error_cell_count, expected.error_cell_count);
}

Result<exporting::ParsedSheet> read_first_sheet(const std::string &bytes) {
    auto book = open_workbook(bytes);
    if (!book) return std::move(book).error();
    return exporting::read_sheet(**book, (*book)->sheet_names().at(0));
}

TEST(XmlReaders, ReadTheSamplesIntoTheSameCells) {
    for (const auto &[file, opendocument] :
         {std::pair{"sample.xlsx", false}, {"sample.xlsm", false}, {"sample.ods", true}}) {
        SCOPED_TRACE(file);
        const auto bytes = fixture_bytes(file);
        auto book = open_workbook(bytes);
        ASSERT_TRUE(book.ok()) << book.message();
        EXPECT_EQ((*book)->sheet_names(), sample_sheet_names);
        auto data = exporting::read_sheet(**book, "Data");
        ASSERT_TRUE(data.ok()) << data.message();
        expect_same_sheet(*data, sample_data_sheet(opendocument));
        auto offset = exporting::read_sheet(**book, "Offset");
        ASSERT_TRUE(offset.ok()) << offset.message();
        expect_same_sheet(*offset, sample_offset_sheet());
        auto blank = exporting::read_sheet(**book, "Blank");
        ASSERT_TRUE(blank.ok()) << blank.message();
        // An empty sheet is a success with nothing in it, whereas a name the workbook lacks is an
        // error, checked next by its full text.
        EXPECT_TRUE(blank->headers.empty() && blank->rows.empty());
        auto missing = exporting::read_sheet(**book, "Nope");
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.message(), "Sheet 'Nope' not found: The workbook has no sheet of that name");
    }
}

TEST(XlsxReader, ReadsEachCellType) {
    XlsxParts parts;
    // Cells of type s hold a zero-based index into this list. Entry 1 joins its runs and drops the
    // phonetic rPh text. In entry 2, _x000D_ decodes to a carriage return, while _x005F_ is an
    // escaped underscore, so the _x0041_ stays literal instead of becoming A.
    parts.shared_strings =
        R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<si><t>plain</t></si><si><r><t>rich </t></r><r><t>text</t></r><rPh><t>skipped</t></rPh></si>)"
        R"(<si><t>line_x000D_break _x005F_x0041_</t></si></sst>)";
    // A cell's s attribute indexes cellXfs from zero, so s="1" picks the built-in date format 14.
    // Format 164 has to stay numeric although [Red] contains a d, while the elapsed hours of 165
    // read as a date.
    parts.styles =
        R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
        R"(<numFmts><numFmt numFmtId="164" formatCode="[Red]0.00"/><numFmt numFmtId="165" formatCode="[h]:mm"/></numFmts>)"
        R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/></cellXfs></styleSheet>)";
    parts.sheets.push_back(worksheet(
        R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c>)"
        R"(<c r="D1" t="inlineStr"><is><t>inline</t></is></c><c r="E1" t="str"><v>formula</v></c></row>)"
        R"(<row r="2"><c r="A2" s="1"><v>45306.5</v></c><c r="B2" s="2"><v>12.5</v></c><c r="C2" s="3"><v>1.5</v></c>)"
        R"(<c r="D2" t="d"><v>2024-01-15T08:00:00</v></c><c r="E2" t="e"><v>#NAME?</v></c></row>)"
        // No r attributes: the next row and column follow on.
        R"(<row><c><v>-9007199254740993</v></c><c t="b"><v>1</v></c><c><f>A1</f></c><c t="s"/><c t="str"><v></v></c></row>)"
        // Empty values hold nothing, except an empty text result.
        R"(<row><c><v/></c><c t="s"><v></v></c><c t="b"><v/></c><c t="e"><v/></c><c t="str"><v/></c></row>)"));
    auto sheet = read_first_sheet(make_zip(xlsx_entries(parts)));
    ASSERT_TRUE(sheet.ok()) << sheet.message();
    EXPECT_EQ(sheet->headers,
              (std::vector<std::string>{"plain", "rich text", "line\rbreak _x0041_", "inline", "formula"}));
    ASSERT_EQ(sheet->rows.size(), 3u);
    // In the 1900 date system serial 1 is 1900-01-01, so 1.5 is noon on that day and 45306.5 is
    // noon on 2024-01-15. The #NAME? cell is null here and is reported through error_cells.
    EXPECT_EQ(Json(sheet->rows[0]),
              Json({"2024-01-15T12:00:00", 12.5, "1900-01-01T12:00:00", "2024-01-15T08:00:00", nullptr}));
    // The first value is -(2^53 + 1), which a double cannot hold exactly. A formula without a
    // cached value and a shared-string cell without an index both give null.
    EXPECT_EQ(Json(sheet->rows[1]), Json({-9007199254740993, true, nullptr, nullptr, ""}));
    EXPECT_EQ(Json(sheet->rows[2]), Json({nullptr, nullptr, nullptr, nullptr, ""}));
    EXPECT_EQ(sheet->error_cells, (std::vector<std::string>{"E2: #NAME?"}));
}

TEST(XlsxReader, Uses1904DatesWhenTheWorkbookSaysSo) {
    XlsxParts parts;
    parts.workbook_properties = R"(<workbookPr date1904="1"/>)";
    parts.styles = R"(<styleSheet><cellXfs><xf numFmtId="0"/><xf numFmtId="22"/></cellXfs></styleSheet>)";
    parts.sheets.push_back(worksheet(R"(<row r="1"><c r="A1" t="inlineStr"><is><t>d</t></is></c></row>)"
                                     R"(<row r="2"><c r="A2" s="1"><v>0.25</v></c></row>)"));
    auto sheet = read_first_sheet(make_zip(xlsx_entries(parts)));
    ASSERT_TRUE(sheet.ok()) << sheet.message();
    // Serial 0 is 1904-01-01 in this date system, and 0.25 of a day is six hours.
    EXPECT_EQ(sheet->rows.at(0).at(0), "1904-01-01T06:00:00");
}

TEST(OdsReader, ReadsValueTypesRepeatsAndParagraphs) {
    // The three empty rows and the empty column A count for cell addresses but not for the parsed
    // table: the headers come from row 4, the repeated row fills 5 and 6, and the error lands in
    // D7. The last row stands for 1048000 by 16384 empty cells, which must add no rows or columns.
    auto sheet = read_first_sheet(make_zip(ods_entries(
        R"(<table:table table:name="Only">)"
        R"(<table:table-row table:number-rows-repeated="3"/>)"
        R"(<table:table-row><table:table-cell/><table:table-cell><text:p>Name</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="string" table:number-columns-repeated="2"><text:p>Twice</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="2"><table:table-cell/>)"
        R"(<table:table-cell office:value-type="date" office:date-value="2024-01-15T10:00:00"><text:p>15/01</text:p></table:table-cell>)"
        R"(<table:table-cell office:value-type="time" office:time-value="PT12H30M00S"/>)"
        R"(<table:table-cell office:value-type="percentage" office:value="0.25"/></table:table-row>)"
        R"(<table:table-row><table:table-cell/>)"
        R"(<table:table-cell office:value-type="string"><office:annotation><text:p>a note</text:p></office:annotation>)"
        R"(<text:p>two<text:s text:c="2"/>spaces</text:p><text:p>second line</text:p></table:table-cell>)"
        R"(<table:covered-table-cell/>)"
        R"(<table:table-cell office:value-type="string" calcext:value-type="error"><text:p>#N/A</text:p></table:table-cell></table:table-row>)"
        R"(<table:table-row table:number-rows-repeated="1048000"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"
        "</table:table>")));
    ASSERT_TRUE(sheet.ok()) << sheet.message();
    EXPECT_EQ(sheet->headers, (std::vector<std::string>{"Name", "Twice", "Twice"}));
    ASSERT_EQ(sheet->rows.size(), 3u);
    const Json dated = Json({"2024-01-15T10:00:00", "PT12H30M00S", 0.25});
    EXPECT_EQ(Json(sheet->rows[0]), dated);
    EXPECT_EQ(Json(sheet->rows[1]), dated);
    // The annotation's paragraph is left out, the counted space gives two spaces and the two
    // paragraphs join with a newline. The covered cell is null but still takes up column C.
    EXPECT_EQ(Json(sheet->rows[2]), Json({"two  spaces\nsecond line", nullptr, nullptr}));
    EXPECT_EQ(sheet->error_cells, (std::vector<std::string>{"D7: #N/A"}));
    // Nulls do not change a column's type: 0.25 twice and a null is still number. Dates beside
    // plain text make the first column mixed.
    EXPECT_EQ(sheet->inferred_types, (std::vector<std::string>{"mixed", "string", "number"}));
}

TEST(OdsReader, KeepsEveryCountedSpace) {
    const std::string cell_open = R"(<table:table-cell office:value-type="string"><text:p>a)";
    const std::string cell_close = "b</text:p></table:table-cell>";
    auto sheet = read_first_sheet(make_zip(ods_entries(
        R"(<table:table table:name="Only"><table:table-row><table:table-cell><text:p>Spaced</text:p></table:table-cell>)"
        R"(</table:table-row><table:table-row>)" +
        cell_open + R"(<text:s text:c="2000"/>)" + cell_close + "</table:table-row></table:table>")));
    ASSERT_TRUE(sheet.ok()) << sheet.message();
    ASSERT_EQ(sheet->rows.size(), 1u);
    // The count must come through in full, giving 2002 characters with the letters at both ends.
    EXPECT_EQ(Json(sheet->rows[0]), Json({"a" + std::string(2000, ' ') + "b"}));
}

}  // namespace
}  // namespace morvex::workbook::testing

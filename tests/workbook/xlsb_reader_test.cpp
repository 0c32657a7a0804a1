// The .xlsb reader on packages whose binary parts are built record by record: the full and the
// short cell forms, shared strings, date styles (only the cell formats count), the 1904 date system,
// formula results, and the packages it must refuse.
#include <gtest/gtest.h>

#include "export/import_sheets.hpp"
#include "workbook/compound_file_writer.hpp"
#include "workbook/range_builder.hpp"
#include "workbook/sample_sheets.hpp"
#include "workbook/sheet_checks.hpp"
#include "workbook/workbook.hpp"
#include "workbook/workbook_files.hpp"

namespace morvex::workbook::testing {
namespace {

using records::Json;

// A record: its type and size in seven-bit groups, low group first, then the body.
std::string record(std::uint32_t type, const std::string &body) {
    // Types below 128 take one byte. Type 626 is 4 * 128 + 114, so it goes out as 0xF2 0x04: the
    // low group 0x72 with its top bit set, then the 4.
    std::string out;
    auto put_groups = [&](std::uint32_t value, int at_most) {
        for (int i = 0; i < at_most; ++i) {
            const auto group = static_cast<char>(value & 0x7F);
            value >>= 7;
            // The top bit tells the reader that another group follows. The value is already
            // shifted here, so zero means this group is the last; a value of 0 still writes one
            // byte, which an empty body's size needs.
            out += static_cast<char>(group | (value != 0 ? 0x80 : 0));
            if (value == 0) break;
        }
    };
    // Two groups reach 16383 and four reach 268435455; a larger number would be cut, with the top
    // bit still set on its last group.
    put_groups(type, 2);
    put_groups(static_cast<std::uint32_t>(body.size()), 4);
    return out + body;
}

// The count is in UTF-16 units, not bytes: u"text" is a 4 followed by four units, and an empty
// string is the count alone.
std::string wide(const std::u16string &text) {
    std::string out;
    put_u32(out, static_cast<std::uint32_t>(text.size()));
    for (char16_t unit : text) put_u16(out, unit);
    return out;
}

std::string row_header(std::uint32_t row) {
    std::string body;
    put_u32(body, row);
    // The index counts from 0, so row_header(2) opens the row that cell addresses call 3. Zeros
    // fill the rest of the 17-byte body.
    body.resize(17, '\0');
    return record(0, body);
}

// A cell of the full form (its column stated) or, with no column, of the short form.
std::string cell(std::uint32_t type, std::optional<std::uint32_t> column, std::uint32_t style,
                 const std::string &value) {
    std::string body;
    // A literal 0 states the first column; std::nullopt writes none, and the reader then takes the
    // column after the previous cell. Nothing here checks that the type belongs to the same form,
    // so the caller must choose the two together.
    if (column) put_u32(body, *column);
    put_u32(body, style);
    return record(type, body + value);
}

std::string u32_of(std::uint32_t value) {
    std::string out;
    put_u32(out, value);
    return out;
}

std::string f64_of(double value) {
    std::string out;
    put_f64(out, value);
    return out;
}

// The tests give a style format the parent 0xFFFF and a cell format the parent 0. A cell's style
// is the index of a cell format, counted from 0 in the order these records are written.
std::string extended_format(std::uint16_t parent, std::uint16_t format_id) {
    std::string body;
    put_u16(body, parent);
    put_u16(body, format_id);
    body.resize(16, '\0');
    return record(47, body);
}

struct XlsbParts {
    std::vector<std::string> sheets;  // the records of each sheet part
    // Ignored when repeated_shared_strings is above zero, since both would fill the same part.
    std::vector<std::u16string> shared_strings;
    std::string styles;  // records; empty: no styles part
    // Bit 0 switches the workbook to the 1904 date system.
    std::uint32_t workbook_flags = 0;
    bool omit_sheet_parts = false;              // listed and related, but absent from the archive
    std::uint64_t repeated_shared_strings = 0;  // empty strings produced while zipping
};

// Grows the workbook's records and its relationships side by side: each sheet's record names an id
// such as rId1, and the relationship with that id gives the path of the sheet's part. Both are
// added as entries only at the end, when the optional parts have had their say.
std::string xlsb_file(const XlsbParts &parts) {
    std::string workbook = record(153, u32_of(parts.workbook_flags) + std::string(8, '\0') + wide(u""));
    std::string relationships =
        R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    const std::string kind = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::vector<ZipEntry> entries;
    for (std::size_t i = 0; i < parts.sheets.size(); ++i) {
        const auto id = "rId" + std::to_string(i + 1);
        const auto number = std::to_string(i + 1);
        // Widening char by char works because the number is all ASCII digits.
        const std::u16string name = u"Sheet" + std::u16string(number.begin(), number.end());
        // Sheet ids count from 1, as do the names, so the first sheet is "Sheet1" with the
        // relationship "rId1". The id here must equal the one in the relationship below, or the
        // reader cannot find the part.
        workbook += record(156, u32_of(0) + u32_of(static_cast<std::uint32_t>(i + 1)) +
                                    wide(std::u16string(id.begin(), id.end())) + wide(name));
        relationships += R"(<Relationship Id=")" + id + R"(" Type=")" + kind +
                         R"(worksheet" Target="worksheets/sheet)" + std::to_string(i + 1) + R"(.bin"/>)";
        if (!parts.omit_sheet_parts)
            entries.push_back({"xl/worksheets/sheet" + std::to_string(i + 1) + ".bin", parts.sheets[i]});
    }
    std::vector<FilledEntry> filled;
    if (parts.repeated_shared_strings > 0) {
        // One empty string is a 7-byte record: type, size, a flag byte and a count of 0. Over
        // eight million of them would be about 59 MB, so the record is handed over once with its
        // count instead of being built into a string.
        filled.push_back({"xl/sharedStrings.bin", "", record(19, std::string(1, '\0') + wide(u"")),
                          parts.repeated_shared_strings, ""});
        relationships += R"(<Relationship Id="rIdS" Type=")" + kind + R"(sharedStrings" Target="sharedStrings.bin"/>)";
    } else if (!parts.shared_strings.empty()) {
        std::string strings;
        for (const auto &text : parts.shared_strings) strings += record(19, std::string(1, '\0') + wide(text));
        entries.push_back({"xl/sharedStrings.bin", strings});
        relationships += R"(<Relationship Id="rIdS" Type=")" + kind + R"(sharedStrings" Target="sharedStrings.bin"/>)";
    }
    // Without styles, the part and its relationship are both left out, so the package stays
    // consistent.
    if (!parts.styles.empty()) {
        entries.push_back({"xl/styles.bin", parts.styles});
        relationships += R"(<Relationship Id="rIdY" Type=")" + kind + R"(styles" Target="styles.bin"/>)";
    }
    entries.push_back({"xl/workbook.bin", workbook});
    // The closing tag is added here because the shared strings and the styles may still append
    // relationships above.
    entries.push_back({"xl/_rels/workbook.bin.rels", relationships + "</Relationships>"});
    entries.push_back(
        {"_rels/.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
         R"(<Relationship Id="rId1" Type=")" +
             kind + R"(officeDocument" Target="xl/workbook.bin"/></Relationships>)"});
    return make_zip(entries, filled);
}

TEST(XlsbReader, ReadsEachCellRecordInBothForms) {
    XlsbParts parts;
    parts.shared_strings = {u"shared", u"caf\u00E9"};
    std::string format_code;
    // The id 164 ties the format code "yyyy-mm-dd" to the cell format below that names 164, which
    // is style 2.
    put_u16(format_code, 164);
    // A style format with a date comes first and must not shift the cell formats' indexes.
    parts.styles = record(44, format_code + wide(u"yyyy-mm-dd")) + record(626, "") + extended_format(0xFFFF, 14) +
                   record(627, "") + record(617, "") + extended_format(0, 0) + extended_format(0, 14) +
                   extended_format(0, 164) + record(618, "");
    // Row 0 becomes the headers. In row 1, 7 << 2 | 2 is a whole number, 7, and the further low
    // bit in 1234 << 2 | 3 divides by 100, giving 12.34. Zero bytes are spelled std::string(1,
    // '\0') because a "\0" literal would convert to an empty string. The six zeros after each
    // value in row 3 stand where a formula follows its result, and the reader must pass over them.
    parts.sheets.push_back(
        row_header(0) + cell(7, 0, 0, u32_of(0)) + cell(6, 1, 0, wide(u"text")) +
        cell(17, std::nullopt, 0, wide(u"short")) + cell(18, std::nullopt, 0, u32_of(1)) +
        cell(62, 4, 0, std::string(1, '\0') + wide(u"rich")) + row_header(1) + cell(2, 0, 0, u32_of(7 << 2 | 2)) +
        cell(13, std::nullopt, 0, u32_of(1234 << 2 | 3)) + cell(5, 2, 1, f64_of(45306.5)) +
        cell(16, std::nullopt, 2, f64_of(45307)) + cell(12, std::nullopt, 0, "") + row_header(2) +
        cell(4, 0, 0, "\x01") + cell(15, std::nullopt, 0, std::string(1, '\0')) + cell(3, 2, 0, "\x07") +
        cell(14, std::nullopt, 0, "\x2A") + cell(1, 4, 0, "") + row_header(3) +
        cell(8, 0, 0, wide(u"from formula") + std::string(6, '\0')) +
        cell(9, 1, 0, f64_of(0.5) + std::string(6, '\0')) + cell(10, 2, 0, "\x01" + std::string(6, '\0')) +
        cell(11, 3, 0, "\x0F" + std::string(6, '\0')) + cell(16, std::nullopt, 0, f64_of(1e21)));
    auto sheet = read_only_sheet(xlsb_file(parts));
    ASSERT_TRUE(sheet.ok()) << sheet.message();
    EXPECT_EQ(sheet->headers, (std::vector<std::string>{"shared", "text", "short", "caf\u00E9", "rich"}));
    // 45306.5 is a date only if style 1 means the format with id 14. Had the leading style format
    // been counted, style 1 would be the plain format and the cell would stay a number.
    EXPECT_EQ(Json(sheet->rows),
              Json({Json{7, 12.34, "2024-01-15T12:00:00", "2024-01-16T00:00:00", nullptr},
                    Json{true, false, nullptr, nullptr, nullptr}, Json{"from formula", 0.5, true, nullptr, 1e21}}));
    // Error cells read as null in the rows and are listed here by address: the codes 0x07 and 0x2A
    // in the third row, 0x0F in the fourth.
    EXPECT_EQ(sheet->error_cells, (std::vector<std::string>{"C3: #DIV/0!", "D3: #N/A", "D4: #VALUE!"}));
}

// Parts are read in pieces as they inflate; records cut between pieces must come out whole.
TEST(XlsbReader, ReadsPartsFarLargerThanOnePiece) {
    constexpr std::uint32_t rows = 6000;
    std::string records = row_header(0) + cell(6, 0, 0, wide(u"label")) + cell(6, 1, 0, wide(u"number"));
    for (std::uint32_t row = 1; row <= rows; ++row) {
        const auto text = "row " + std::to_string(row);
        records += row_header(row) + cell(6, 0, 0, wide(std::u16string(text.begin(), text.end()))) +
                   cell(16, std::nullopt, 0, f64_of(row + 0.5));
    }
    // Guards the test itself: a row takes about 63 bytes, so 6000 rows come to some 378000, above
    // the 262144 needed to span several pieces.
    ASSERT_GT(records.size(), 4u * 64 * 1024);
    XlsbParts parts;
    parts.sheets.push_back(records);
    auto sheet = read_only_sheet(xlsb_file(parts));
    ASSERT_TRUE(sheet.ok()) << sheet.message();
    // The header row is not counted, so sheet row N is found at rows[N - 1].
    ASSERT_EQ(sheet->rows.size(), rows);
    for (std::uint32_t row = 1; row <= rows; ++row)
        ASSERT_EQ(Json(sheet->rows[row - 1]), Json({"row " + std::to_string(row), row + 0.5})) << row;
}

TEST(XlsbReader, Uses1904DatesWhenTheWorkbookSaysSo) {
    XlsbParts parts;
    parts.workbook_flags = 1;
    parts.styles = record(617, "") + extended_format(0, 0) + extended_format(0, 22) + record(618, "");
    // Day 0 is 1904-01-01 in this system, so 1.25 is one day and six hours later. Style 1 is the
    // date format with id 22.
    parts.sheets.push_back(row_header(0) + cell(6, 0, 0, wide(u"when")) + row_header(1) + cell(5, 0, 1, f64_of(1.25)));
    auto sheet = read_only_sheet(xlsb_file(parts));
    ASSERT_TRUE(sheet.ok()) << sheet.message();
    EXPECT_EQ(Json(sheet->rows), Json({Json{"1904-01-02T06:00:00"}}));
}

TEST(XlsbReader, RefusesWhatItCannotRead) {
    // The package has no shared strings part, so a reference to string 3 is refused as "3 of 0".
    auto one_sheet = [](const std::string &records) {
        XlsbParts parts;
        parts.sheets.push_back(records);
        return xlsb_file(parts);
    };
    XlsbParts absent;
    // The sheet must be in the list for its record and relationship to be written; its empty
    // content is never used.
    absent.sheets.push_back("");
    absent.omit_sheet_parts = true;
    // The damaged cells are a number with two bytes instead of eight and a string that claims 1000
    // units but has none. The next record is cut after 10 of its 22 bytes, and the lone 0x81
    // promises a group that never comes. The last sheet has just two cells, but in opposite
    // corners, so the limit must apply to the area they span.
    const std::vector<std::pair<std::string, std::string>> cases{
        {xlsb_file(absent), "The sheet's part is missing from the workbook"},
        {one_sheet(row_header(0) + cell(7, 0, 0, u32_of(3))), "A cell refers to shared string 3 of 0"},
        {one_sheet(row_header(0) + cell(5, 0, 0, "\x01\x02")), "A cell record is damaged"},
        {one_sheet(row_header(0) + cell(6, 0, 0, u32_of(1000))), "A cell record is damaged"},
        {one_sheet(row_header(0) + record(5, std::string(20, '\0')).substr(0, 10)),
         "A workbook part ends inside a record (xl/worksheets/sheet1.bin)"},
        {one_sheet(std::string(1, '\x81')), "A workbook part ends inside a record header (xl/worksheets/sheet1.bin)"},
        {one_sheet(row_header(0) + cell(5, 0, 0, f64_of(1)) + row_header(1048575) + cell(5, 16383, 0, f64_of(2))),
         "Sheet is too large: 1048576 rows by 16384 columns is more than 4194304 cells"},
    };
    for (const auto &[file, expected] : cases) {
        // Opening succeeds in every case, because these faults come to light only when the sheet
        // is read.
        auto book = open_workbook(file);
        ASSERT_TRUE(book.ok()) << book.message();
        EXPECT_EQ((*book)->read_range("Sheet1").message(), expected);
    }
}

TEST(XlsbReader, RefusesMoreSheetsOrSharedStringsThanItKeeps) {
    XlsbParts many_sheets;
    many_sheets.sheets.assign(max_sheets + 1, "");
    many_sheets.omit_sheet_parts = true;  // the list alone is refused
    // Both limits are enforced while opening, before any sheet is asked for.
    EXPECT_EQ(open_workbook(xlsb_file(many_sheets)).message(), "More than 65536 sheets");
    XlsbParts many_strings;
    many_strings.sheets.push_back("");
    many_strings.repeated_shared_strings = max_shared_strings + 1;
    EXPECT_EQ(open_workbook(xlsb_file(many_strings)).message(), "More than 8388608 shared strings");
}

TEST(XlsbReader, LeavesPackagesOfXmlPartsToTheirReader) {
    // A null reader in a successful answer means the package is not this reader's to open, which
    // differs from a failure.
    auto claimed = open_xlsb(fixture_bytes("sample.xlsx"));
    ASSERT_TRUE(claimed.ok()) << claimed.message();
    EXPECT_EQ(*claimed, nullptr);
    // This package does point at a .bin workbook, so it is claimed, and the absent part is an
    // error instead of a null. The relationship's type is not the full one used in xlsb_file, yet
    // its target is still followed.
    auto missing = open_xlsb(
        make_zip({{"_rels/.rels",
                   R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                   R"(<Relationship Id="r" Type="x/officeDocument" Target="xl/workbook.bin"/></Relationships>)"}}));
    EXPECT_EQ(missing.message(), "The workbook part xl/workbook.bin is missing");
}

}  // namespace
}  // namespace morvex::workbook::testing

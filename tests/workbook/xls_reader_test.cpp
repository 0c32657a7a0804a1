// The .xls reader on BIFF8 streams built record by record for single rules (shared strings split
// across continuation records, RK and MULRK numbers, date formats and the 1904 date system, formula
// results, embedded substreams), the files it must refuse, and both binary readers on the committed
// samples, whole and damaged.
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

// A record is a 16-bit type, a 16-bit body length and the body. The length is cut to 16 bits, so a
// body must stay below 65536 bytes.
std::string record(std::uint16_t type, const std::string &body) {
    std::string out;
    put_u16(out, type);
    put_u16(out, static_cast<std::uint16_t>(body.size()));
    return out + body;
}

// Opens a substream: workbook_stream passes kind 5 for the globals and 0x10 for a sheet. The body
// is padded to 16 bytes, which makes the whole record 20 bytes long; other versions are passed
// only to have the file refused.
std::string beginning(std::uint16_t kind, std::uint16_t version = 0x0600) {
    std::string body;
    put_u16(body, version);
    put_u16(body, kind);
    body.resize(16, '\0');
    return record(0x0809, body);
}

const std::string end_of_substream = record(0x000A, "");

// A string of one-byte characters: a count, a flags byte of 0 and the bytes.
std::string compressed(const std::string &text) {
    std::string out;
    put_u16(out, static_cast<std::uint16_t>(text.size()));
    // The zero is added as a char; as the literal "\0" it would count as an empty string and add
    // nothing.
    return out + '\0' + text;
}

// A string of two-byte characters, marked by a flags byte of 1. The count is in UTF-16 units, not
// bytes: two units take 2 + 1 + 4 = 7 bytes.
std::string wide(const std::u16string &text) {
    std::string out;
    put_u16(out, static_cast<std::uint16_t>(text.size()));
    out += '\x01';
    for (char16_t unit : text) put_u16(out, unit);
    return out;
}

// The six bytes that begin a cell record. Row and column count from 0; `format` is the position of
// a cell_format record among those in the globals, not a number format id.
std::string cell_head(std::uint16_t row, std::uint16_t column, std::uint16_t format) {
    std::string out;
    put_u16(out, row);
    put_u16(out, column);
    put_u16(out, format);
    return out;
}

std::string number(std::uint16_t row, std::uint16_t column, std::uint16_t format, double value) {
    auto body = cell_head(row, column, format);
    put_f64(body, value);
    return record(0x0203, body);
}

// The two lowest bits of `value` say how to read it. Bit 1 marks an integer in the upper 30 bits,
// otherwise these are the top bits of a double; bit 0 means the number is to be divided by 100. So
// 1234 << 2 | 3 is 12.34.
std::string rk(std::uint16_t row, std::uint16_t column, std::uint32_t value) {
    auto body = cell_head(row, column, 0);
    put_u32(body, value);
    return record(0x027E, body);
}

// Takes a string already encoded by `compressed` or `wide`, so both kinds of characters can be
// tried.
std::string label(std::uint16_t row, std::uint16_t column, const std::string &string) {
    return record(0x0204, cell_head(row, column, 0) + string);
}

// The index is not checked against the shared strings, which lets a test point past their end.
std::string label_sst(std::uint16_t row, std::uint16_t column, std::uint32_t index) {
    auto body = cell_head(row, column, 0);
    put_u32(body, index);
    return record(0x00FD, body);
}

// The last byte decides whether `value` is a truth value or an error code; code 0x07, for one, is
// read as #DIV/0!.
std::string bool_or_error(std::uint16_t row, std::uint16_t column, std::uint8_t value, bool error) {
    return record(0x0205, cell_head(row, column, 0) + static_cast<char>(value) + static_cast<char>(error));
}

// A formula whose cached result is the eight bytes given; its parsed expression is left empty.
std::string formula(std::uint16_t row, std::uint16_t column, const std::string &result) {
    auto body = cell_head(row, column, 0) + result;
    put_u16(body, 0);
    put_u32(body, 0);
    put_u16(body, 0);
    return record(0x0006, body);
}

// A cached result that is not a number. The two 0xFF bytes at the end, where a double has its sign
// and exponent, mark it as such. Kind 0 announces a text in a following record, 1 is a truth
// value, 2 an error code and 3 an empty text; only kinds 1 and 2 use `value`.
std::string special_result(std::uint8_t kind, std::uint8_t value) {
    return std::string{static_cast<char>(kind), 0, static_cast<char>(value), 0, 0, 0, '\xFF', '\xFF'};
}

std::string double_result(double value) {
    std::string out;
    put_f64(out, value);
    return out;
}

// Cells refer to these records by their order in the globals, so adding one in front of others
// shifts the meaning of every later index.
std::string cell_format(std::uint16_t format_id) {
    std::string body;
    put_u16(body, 0);
    put_u16(body, format_id);
    body.resize(20, '\0');
    return record(0x00E0, body);
}

// Ties a format code to an id, which a cell_format record then names; cells do not refer to it
// directly.
std::string number_format(std::uint16_t id, const std::string &code) {
    std::string body;
    put_u16(body, id);
    return record(0x041E, body + compressed(code));
}

struct Sheet {
    std::string name;
    std::string records;  // between the sheet's beginning and end
};

// The workbook stream: globals (with the sheet list pointing at each sheet), then the sheets.
std::string workbook_stream(const std::string &globals, const std::vector<Sheet> &sheets) {
    // Each entry takes 4 bytes of record header, 8 bytes for offset, flags, name length and string
    // flags, and one byte per character of the name.
    auto sheet_list_size = [&] {
        std::size_t size = 0;
        for (const auto &sheet : sheets) size += 4 + 8 + sheet.name.size();
        return size;
    };
    // The sheet list holds offsets that depend on its own length, so that length is worked out
    // first. With empty globals and one sheet "S" the first sheet starts at 20 + 0 + 13 + 4 = 37.
    std::size_t offset = beginning(5).size() + globals.size() + sheet_list_size() + end_of_substream.size();
    std::string sheet_list;
    std::string bodies;
    for (const auto &sheet : sheets) {
        std::string body;
        put_u32(body, static_cast<std::uint32_t>(offset));
        // The name's length has a single byte here, unlike the strings in cells, so names must
        // stay short.
        body += std::string{0, 0, static_cast<char>(sheet.name.size()), 0} + sheet.name;
        sheet_list += record(0x0085, body);
        const auto sheet_bytes = beginning(0x10) + sheet.records + end_of_substream;
        bodies += sheet_bytes;
        // The sheets follow each other without gaps, so the next one starts where this one ends.
        offset += sheet_bytes.size();
    }
    return beginning(5) + globals + sheet_list + end_of_substream + bodies;
}

std::string xls_file(const std::string &globals, const std::vector<Sheet> &sheets) {
    return make_compound_file({{"Workbook", workbook_stream(globals, sheets)}});
}

TEST(XlsReader, ReadsEachCellRecord) {
    // The first shared string changes from one-byte to two-byte characters where it crosses into a
    // continuation record; the second carries formatting runs and phonetic data to skip.
    std::string strings;
    put_u32(strings, 2);
    put_u32(strings, 2);
    // The first string's 12 characters are the 6 of "split " in this record and the 6 of the
    // continuation.
    put_u16(strings, 12);
    // The explicit length keeps the leading zero, the flags byte for one-byte characters.
    strings += std::string("\0split ", 7);
    // A continuation inside a string's characters starts with a flags byte of its own; 1 switches
    // to two-byte characters.
    std::string continued("\x01", 1);
    for (char16_t unit : std::u16string(u"acr\u00F6ss")) put_u16(continued, unit);
    std::string rich;
    put_u16(rich, 4);
    // Both extras are flagged: 8 for formatting runs and 4 for phonetic data. Their sizes come
    // before the text and their bytes after it, so the reader has to skip 4 bytes for the one run
    // and the 3 bytes "abc".
    rich += '\x0C';
    put_u16(rich, 1);
    put_u32(rich, 3);
    rich += "rich" + std::string(4, '\x01') + "abc";
    // In this order, cell format 0 is a plain number, 1 the built-in date format 14 and 2 the
    // custom format 164 defined in front.
    const auto globals = number_format(164, "yyyy\\-mm\\-dd hh:mm") + cell_format(0) + cell_format(14) +
                         cell_format(164) + record(0x00FC, strings) + record(0x003C, continued + rich);

    // A run of numbers in one record: the row, the first column, a format and RK value for each
    // cell, and the last column. Here it fills columns 0 to 2 of row 2 with 1, 2 and 3; format 1
    // turns the 2 into a date.
    std::string mul_rk;
    put_u16(mul_rk, 2);
    put_u16(mul_rk, 0);
    for (auto [format, value] :
         {std::pair<std::uint16_t, std::uint32_t>{0, 1 << 2 | 2}, {1, 2 << 2 | 2}, {0, 3 << 2 | 2}}) {
        put_u16(mul_rk, format);
        put_u32(mul_rk, value);
    }
    put_u16(mul_rk, 2);
    std::string shared_formula(8, '\0');

    const std::string cells = label(0, 0, compressed("plain")) +
                              // A text with formatting runs after it.
                              record(0x00D6, cell_head(0, 1, 0) + wide(u"Gr\u00FC\u00DFe \u20AC") +
                                                 std::string("\x01\x00\x00\x00\x00\x00", 6)) +
                              label_sst(0, 2, 0) + label_sst(0, 3, 1) +
                              // Integer, integer in hundredths, the high half of 2.5, and that divided by 100.
                              rk(1, 0, 7 << 2 | 2) + rk(1, 1, 1234 << 2 | 3) + rk(1, 2, 0x40040000) +
                              rk(1, 3, 0x40040001) + record(0x00BD, mul_rk) + number(2, 3, 2, 45306.5) +
                              bool_or_error(3, 0, 1, false) + bool_or_error(3, 1, 0, false) +
                              bool_or_error(3, 2, 0x07, true) + formula(3, 3, double_result(42)) +
                              // A text result follows in its own record, after any shared formula record.
                              formula(4, 0, special_result(0, 0)) + record(0x04BC, shared_formula) +
                              record(0x0207, compressed("from formula")) + formula(4, 1, special_result(1, 1)) +
                              formula(4, 2, special_result(2, 0x2A)) + formula(4, 3, special_result(3, 0)) +
                              // Blanks and an embedded chart's cells do not widen the range.
                              record(0x0201, cell_head(5, 9, 0)) +
                              record(0x00BE, cell_head(6, 0, 0) + std::string("\0\0\0\0\x0C\0", 6)) + beginning(0x20) +
                              number(9, 9, 0, 1) + end_of_substream;

    auto sheet = read_only_sheet(xls_file(globals, {{"Cells", cells}}));
    ASSERT_TRUE(sheet.ok()) << sheet.message();
    // The first row becomes the headers. One of them checks that the string split across two
    // records was joined again.
    EXPECT_EQ(sheet->headers,
              (std::vector<std::string>{"plain", "Gr\u00FC\u00DFe \u20AC", "split acr\u00F6ss", "rich"}));
    // Error cells come out as null, while the formula with an empty text result gives "" and not
    // null.
    EXPECT_EQ(Json(sheet->rows),
              Json({Json{7, 12.34, 2.5, 0.025}, Json{1, "1900-01-02T00:00:00", 3, "2024-01-15T12:00:00"},
                    Json{true, false, nullptr, 42}, Json{"from formula", true, nullptr, ""}}));
    // Names count from 1, so the error in row 3, column 2 is reported as C4.
    EXPECT_EQ(sheet->error_cells, (std::vector<std::string>{"C4: #DIV/0!", "C5: #N/A"}));
}

TEST(XlsReader, ReadsNumbersAsIntegersOnlyWhenWhole) {
    const std::string cells = label(0, 0, compressed("n")) + number(1, 0, 0, 3) + number(2, 0, 0, -0.5) +
                              number(3, 0, 0, 9007199254740993.0) + number(4, 0, 0, 1e300);
    auto book = open_workbook(xls_file(cell_format(0), {{"S", cells}}));
    ASSERT_TRUE(book.ok()) << book.message();
    auto range = (*book)->read_range("S");
    ASSERT_TRUE(range.ok()) << range.message();
    // One column of five rows, so cell(n) below is the cell of row n.
    ASSERT_EQ(range->cells.size(), 5u);
    EXPECT_EQ(std::get<std::int64_t>(range->cell(1)), 3);
    EXPECT_EQ(std::get<double>(range->cell(2)), -0.5);
    // The literal has no exact double and is rounded to 9007199254740992, which is 2 to the power
    // of 53, before it is written.
    EXPECT_EQ(std::get<std::int64_t>(range->cell(3)), 9007199254740992);
    // Whole, but far beyond the range of a 64-bit integer, so it has to stay a double.
    EXPECT_EQ(std::get<double>(range->cell(4)), 1e300);
}

// A damaged run of numbers that goes past the last column keeps going right instead of wrapping to
// the first column, where it would overwrite other cells and widen the range to the whole sheet.
TEST(XlsReader, KeepsARunOfCellsInOrderPastTheLastColumn) {
    std::string run;
    put_u16(run, 0);
    put_u16(run, 65535);
    for (std::uint32_t value : {1u, 2u}) {
        put_u16(run, 0);
        put_u32(run, value << 2 | 2);
    }
    // The last column would be 65536, which leaves 0 in 16 bits.
    put_u16(run, 0);
    auto book = open_workbook(xls_file(cell_format(0), {{"S", record(0x00BD, run)}}));
    ASSERT_TRUE(book.ok()) << book.message();
    auto range = (*book)->read_range("S");
    ASSERT_TRUE(range.ok()) << range.message();
    // The second number belongs in column 65536, so the range starts at 65535 and is two wide. Had
    // the column wrapped to 0, the range would start there and be 65536 wide.
    EXPECT_EQ(range->first_column, 65535u);
    ASSERT_EQ(range->width, 2u);
    EXPECT_EQ(std::get<std::int64_t>(range->cell(1)), 2);
}

TEST(XlsReader, Uses1904DatesWhenTheWorkbookSaysSo) {
    std::string mode;
    put_u16(mode, 1);
    const auto globals = record(0x0022, mode) + cell_format(0) + cell_format(14);
    auto sheet = read_only_sheet(xls_file(globals, {{"S", label(0, 0, compressed("day")) + number(1, 0, 1, 0)}}));
    ASSERT_TRUE(sheet.ok()) << sheet.message();
    // Serial number 0 is the first day of the 1904 system.
    EXPECT_EQ(Json(sheet->rows), Json({Json{"1904-01-01T00:00:00"}}));
}

TEST(XlsReader, RefusesWhatItCannotRead) {
    std::string past_the_end;
    put_u32(past_the_end, 0xFFFFFF);
    // Two cells are enough, because the range is the rectangle around them: 65536 * 256 = 16777216
    // cells, over the limit of 4194304.
    const std::string far_cells = label(0, 0, compressed("a")) + number(65535, 255, 0, 1);
    // Each expected text starts with the step that must refuse the file, opening or reading. In
    // the last case the damaged record follows the sheet's 20-byte beginning at offset 37, hence
    // offset 57.
    const std::vector<std::pair<std::string, std::string>> cases{
        {make_compound_file({{"Workbook", beginning(5, 0x0500) + end_of_substream}}),
         "Could not open: Excel 5.0/95 workbooks are not supported; save the file in a newer Excel format"},
        {make_compound_file({{"Book", beginning(5, 0x0500) + end_of_substream}}),
         "Could not open: Excel 5.0/95 workbooks are not supported; save the file in a newer Excel format"},
        {xls_file(record(0x002F, std::string(6, '\0')), {}), "Could not open: The workbook is password-protected"},
        {make_compound_file({{"EncryptedInfo", "x"}, {"EncryptedPackage", "x"}}),
         "Could not open: The workbook is password-protected"},
        {make_compound_file({{"WordDocument", "x"}}), "Could not open: Cannot detect file format"},
        {make_compound_file({{"Workbook", "not records"}}),
         "Could not open: The workbook stream does not begin with a BIFF header"},
        {xls_file("", {{"S", label_sst(0, 0, 5)}}), "Could not read S: A cell refers to shared string 5 of 0"},
        {xls_file("", {{"S", far_cells}}),
         "Could not read S: Sheet is too large: 65536 rows by 256 columns is more than 4194304 cells"},
        {xls_file("", {{"S", record(0x0203, cell_head(0, 0, 0) + "\x01\x02")}}),
         "Could not read S: The sheet's record at offset 57 is damaged"},
    };
    for (const auto &[file, expected] : cases) {
        auto book = open_workbook(file);
        if (!book) {
            EXPECT_EQ("Could not open: " + book.message(), expected);
            continue;
        }
        const auto name = (*book)->sheet_names().at(0);
        auto range = (*book)->read_range(name);
        // A file that reads without an error yields "read", which matches no expected text and so
        // fails the case.
        EXPECT_EQ(range.ok() ? "read" : "Could not read " + name + ": " + range.message(), expected);
    }
    auto stream = workbook_stream("", {{"S", ""}});
    stream.replace(stream.find('\x85') + 3, 4, past_the_end);  // the sheet's offset
    auto book = open_workbook(make_compound_file({{"Workbook", stream}}));
    ASSERT_TRUE(book.ok()) << book.message();
    EXPECT_EQ((*book)->read_range("S").message(), "The sheet's records are missing from the workbook stream");
}

TEST(BinaryReaders, ReadTheSamplesLikeTheOtherExcelFormats) {
    for (const char *file : {"sample.xls", "sample.xlsb"}) {
        SCOPED_TRACE(file);
        const auto bytes = fixture_bytes(file);
        auto book = open_workbook(bytes);
        ASSERT_TRUE(book.ok()) << book.message();
        EXPECT_EQ((*book)->sheet_names(), sample_sheet_names);
        auto data = exporting::read_sheet(**book, "Data");
        ASSERT_TRUE(data.ok()) << data.message();
        EXPECT_EQ(sheet_json(*data), sheet_json(sample_data_sheet(false)));
        auto offset = exporting::read_sheet(**book, "Offset");
        ASSERT_TRUE(offset.ok()) << offset.message();
        EXPECT_EQ(sheet_json(*offset), sheet_json(sample_offset_sheet()));
        // A sheet without cells is a success with an empty range, not an error.
        auto blank = (*book)->read_range("Blank");
        ASSERT_TRUE(blank.ok()) << blank.message();
        EXPECT_TRUE(blank->cells.empty());
        EXPECT_EQ(exporting::read_sheet(**book, "Nope").message(),
                  "Sheet 'Nope' not found: The workbook has no sheet of that name");
    }
}

TEST(XlsReader, RefusesMoreSheetsThanItKeeps) {
    // One sheet over the limit. The sheets have no cells, so the count alone brings the refusal.
    std::vector<Sheet> sheets(max_sheets + 1, Sheet{"S", ""});
    EXPECT_EQ(open_workbook(xls_file("", sheets)).message(), "More than 65536 sheets");
}

// No checksum guards the binary formats' records, so damage reaches the readers' own checks: every
// cut and many flipped bytes must end in a text or in cells, never in a crash.
TEST(BinaryReaders, CutOrFlippedBytesGiveATextOrCells) {
    for (const char *file : {"sample.xls", "sample.xlsb"}) {
        SCOPED_TRACE(file);
        const auto whole = fixture_bytes(file);
        auto read_all = [](const std::string &bytes) {
            auto book = open_workbook(bytes);
            if (!book) return false;
            bool all = true;
            // The reading stands to the left of `&& all`, so the remaining sheets are still read
            // after one has failed.
            for (const auto &name : (*book)->sheet_names()) all = (*book)->read_range(name).ok() && all;
            return all;
        };
        // The undamaged sample must be readable in full, or the loops below could pass without
        // getting past the opening.
        ASSERT_TRUE(read_all(whole));
        // Tries each length that is a multiple of 13, starting with an empty file. The results are
        // dropped, since damage may or may not be noticed.
        for (std::size_t cut = 0; cut < whole.size(); cut += 13) (void)read_all(whole.substr(0, cut));
        for (std::size_t at = 0; at < whole.size(); at += 7) {
            // Inverts all bits of a byte, then only its highest, then only its lowest. Each try
            // starts from a fresh copy, so exactly one byte differs from the sample.
            for (char flip : {'\xFF', '\x80', '\x01'}) {
                auto damaged = whole;
                damaged[at] = static_cast<char>(damaged[at] ^ flip);
                (void)read_all(damaged);
            }
        }
    }
}

}  // namespace
}  // namespace morvex::workbook::testing

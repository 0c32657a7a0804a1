// What the readers refuse: bytes of no known format, cut or damaged files, document type
// declarations, ranges beyond the cell and text caps (whatever positions, repeats or shared
// strings the file claims) and archives that inflate beyond their cap. Each gives an error text;
// none may crash, and no repetition in a small file may multiply the work of reading it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "export/import_sheets.hpp"
#include "export/workbook_reads.hpp"
#include "runtime/block_on.hpp"
#include "runtime/runtime.hpp"
#include "support/heap_growth.hpp"
#include "workbook/range_builder.hpp"
#include "workbook/workbook.hpp"
#include "workbook/workbook_files.hpp"
#include "workbook/xml_parser.hpp"
#include "workbook/zip_archive.hpp"

namespace morvex::workbook::testing {
namespace {

// Opens the bytes and reads every sheet; the first failure's text, or "" when all went well.
std::string first_failure(const std::string &bytes) {
    auto book = open_workbook(bytes);
    if (!book) return book.message();
    for (const auto &name : (*book)->sheet_names()) {
        auto range = (*book)->read_range(name);
        if (!range) return range.message();
    }
    return "";
}

std::string one_sheet_xlsx(const std::string &sheet_data) {
    XlsxParts parts;
    parts.sheets.push_back(worksheet(sheet_data));
    return make_zip(xlsx_entries(parts));
}

// An .ods package whose spreadsheet body is `before`, `count` copies of `filler` produced while
// compressing, then `after`.
std::string ods_with_filler(const std::string &before, const std::string &filler, std::uint64_t count,
                            const std::string &after) {
    const auto parts = ods_entries("@");
    const auto &content = parts[1].content;
    const auto body_at = content.find('@');
    return make_zip({parts[0]}, {{"content.xml", content.substr(0, body_at) + before, filler, count,
                                  after + content.substr(body_at + 1)}});
}

TEST(ReaderLimits, BytesOfNoKnownFormatAreNotDetected) {
    const std::pair<const char *, std::string> cases[] = {
        {"nothing", ""},
        {"a text file", "name,amount\nx,1\n"},
        {"a zip of other files", make_zip({{"notes.txt", "hello"}})},
        {"a word processing package",
         make_zip({{"_rels/.rels",
                    R"(<Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/)"
                    R"(officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)"},
                   {"word/document.xml", "<document><body/></document>"}})},
        {"another OpenDocument kind",
         make_zip({{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", "<x/>"}})},
    };
    for (const auto &[label, bytes] : cases) EXPECT_EQ(first_failure(bytes), "Cannot detect file format") << label;
}

TEST(ReaderLimits, CutOrDamagedFilesFailWithATextNotACrash) {
    for (const char *file : {"sample.xlsx", "sample.xlsm", "sample.ods"}) {
        SCOPED_TRACE(file);
        const auto whole = fixture_bytes(file);
        for (std::size_t cut = 4; cut < whole.size(); cut += whole.size() / 23)
            EXPECT_NE(first_failure(whole.substr(0, cut)), "") << "cut at " << cut;
        // Damage inside the compressed parts: each read either fails with a text or, where the
        // damage missed anything read, still succeeds.
        for (std::size_t at = 40; at < whole.size(); at += whole.size() / 31) {
            auto damaged = whole;
            damaged[at] = static_cast<char>(damaged[at] ^ 0x5a);
            (void)first_failure(damaged);
        }
    }
}

TEST(ReaderLimits, RefusesDocumentTypeDeclarations) {
    const std::string laughs =
        R"(<?xml version="1.0"?><!DOCTYPE w [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>)";
    XlsxParts parts;
    parts.sheets.push_back(
        laughs +
        R"(<worksheet><sheetData><row><c t="inlineStr"><is><t>&b;</t></is></c></row></sheetData></worksheet>)");
    const auto refusal = first_failure(make_zip(xlsx_entries(parts)));
    EXPECT_EQ(refusal, "xl/worksheets/sheet1.xml: XML with a document type declaration is refused");

    auto ods = ods_entries("");
    ods[1].content = laughs + "<office:document-content/>";
    EXPECT_EQ(first_failure(make_zip(ods)), "content.xml: XML with a document type declaration is refused");
}

TEST(ReaderLimits, NeverBuildsARangeBeyondTheCellCap) {
    struct Case {
        const char *label;
        std::string bytes;
        const char *failure;
    };
    const Case cases[] = {
        {"A1 and XFD1048576",
         one_sheet_xlsx(
             R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)"),
         "Sheet is too large: 1048576 rows by 16384 columns is more than 4194304 cells"},
        {"a filled row repeated a million times",
         make_zip(ods_entries(
             R"(<table:table table:name="S"><table:table-row table:number-rows-repeated="1048576">)"
             R"(<table:table-cell office:value-type="float" office:value="1" table:number-columns-repeated="16384"/>)"
             "</table:table-row></table:table>")),
         "content.xml: Sheet is too large: more than 4194304 filled cells"},
        {"a repeat count beyond 64 bits",
         make_zip(ods_entries(
             R"(<table:table table:name="S"><table:table-row table:number-rows-repeated="99999999999999999999"/></table:table>)")),
         "content.xml: Invalid repeat count '99999999999999999999'"},
        {"a cell beyond the last column", one_sheet_xlsx(R"(<row r="1"><c r="ZZZZZZZ1"><v>1</v></c></row>)"),
         "xl/worksheets/sheet1.xml: Invalid cell reference 'ZZZZZZZ1'"},
        {"a shared string that does not exist", one_sheet_xlsx(R"(<row r="1"><c r="A1" t="s"><v>3</v></c></row>)"),
         "xl/worksheets/sheet1.xml: Shared string '3' does not exist"},
    };
    for (const auto &c : cases) EXPECT_EQ(first_failure(c.bytes), c.failure) << c.label;

    // Lists too long to hold in memory.
    XlsxParts strings;
    strings.sheets.push_back(worksheet(""));
    strings.shared_strings = " ";
    auto strings_entries = xlsx_entries(strings);
    std::erase_if(strings_entries, [](const ZipEntry &entry) { return entry.name == "xl/sharedStrings.xml"; });
    const std::pair<const char *, std::string> long_lists[] = {
        {"xl/sharedStrings.xml: More than 8388608 shared strings",
         make_zip(strings_entries, {{"xl/sharedStrings.xml", "<sst>", "<si/>", max_shared_strings + 1, "</sst>"}})},
        {"content.xml: More than 65536 sheets",
         make_zip({{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"}},
                  {{"content.xml", "<r xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\">",
                    "<table:table/>", max_sheets + 1, "</r>"}})},
    };
    for (const auto &[failure, bytes] : long_lists) EXPECT_EQ(first_failure(bytes), failure);

    // Empty repeated rows cost nothing: a cell far down still makes a one-cell range.
    const auto far_bytes = make_zip(ods_entries(
        R"(<table:table table:name="S"><table:table-row table:number-rows-repeated="5000000"><table:table-cell table:number-columns-repeated="16384"/></table:table-row>)"
        R"(<table:table-row><table:table-cell office:value-type="boolean" office:boolean-value="true"/></table:table-row></table:table>)"));
    auto far = open_workbook(far_bytes);
    ASSERT_TRUE(far.ok()) << far.message();
    auto range = (*far)->read_range("S");
    ASSERT_TRUE(range.ok()) << range.message();
    EXPECT_EQ(range->first_row, 5'000'000u);
    EXPECT_EQ(range->cells.size(), 1u);
}

TEST(ReaderLimits, NeverHoldsMoreCellTextThanTheTextCap) {
    // Each file is small and inflates to well under the archive cap, yet shows more than 256 MiB
    // of cell text: one string copied into many cells, or spaces counted rather than written.
    const std::string mebibyte(1 << 20, 'x');
    const auto copies = max_range_text_bytes / mebibyte.size() + 1;
    std::string shared_cells;
    for (std::uint64_t row = 1; row <= copies; ++row)
        shared_cells += fmt::format(R"(<row r="{0}"><c r="A{0}" t="s"><v>0</v></c></row>)", row);
    XlsxParts shared;
    shared.sheets.push_back(worksheet(shared_cells));
    shared.shared_strings = "<sst><si><t>" + mebibyte + "</t></si></sst>";

    const std::string ods_open = R"(<table:table table:name="S">)";
    const auto repeated_text = make_zip(
        ods_entries(ods_open + fmt::format(R"(<table:table-row table:number-rows-repeated="{}">)", copies) +
                    R"(<table:table-cell office:value-type="string"><text:p>)" + mebibyte +
                    "</text:p></table:table-cell></table:table-row></table:table>"));

    const auto counted_spaces = ods_with_filler(
        ods_open + R"(<table:table-row><table:table-cell office:value-type="string"><text:p>)",
        R"(<text:s text:c="1024"/>)", max_range_text_bytes / 1024 + 1,
        "</text:p></table:table-cell></table:table-row></table:table>");

    // Repeated copies of one text reach the memory bound first, which counts their heap blocks as
    // well, and so does one cell's text, charged as it grows; a shared string is held once, so the
    // text its cells show is what is refused.
    const std::string too_much = "Sheet is too large: its cells hold more than 256 MiB of text";
    const std::string too_large = "Sheet is too large: reading it takes more than 256 MiB of memory";
    struct Case {
        const char *label;
        std::string bytes;
        std::string failure;
    };
    const Case cases[] = {
        {"a shared string in many cells", make_zip(xlsx_entries(shared)), "xl/worksheets/sheet1.xml: " + too_much},
        {"a text cell in many repeated rows", repeated_text, "content.xml: " + too_large},
        {"one cell of counted spaces", counted_spaces, "content.xml: " + too_large},
    };
    for (const auto &c : cases) EXPECT_EQ(first_failure(c.bytes), c.failure) << c.label;
}

TEST(ReaderLimits, BoundsXmlNestingAndTheParsersMemory) {
    // A million open elements compress to a few kilobytes, and the parser kept each one open; one
    // start tag of 100 MiB had the parser buffer all of it.
    constexpr std::uint64_t levels = 1'000'000;
    XlsxParts xlsx;
    xlsx.sheets.push_back(worksheet("@"));
    auto xlsx_deep = xlsx_entries(xlsx);
    std::vector<FilledEntry> deep_filled, long_tag_filled;
    auto xlsx_long_tag = xlsx_deep;
    repeat_before(xlsx_deep, deep_filled, "xl/worksheets/sheet1.xml", "@", "<a>", levels);
    repeat_before(xlsx_long_tag, long_tag_filled, "xl/worksheets/sheet1.xml", "@", "x", 100ull << 20);
    long_tag_filled.back().prefix += R"(<row><c r="A1" x=")";
    long_tag_filled.back().suffix = R"("/></row>)" + long_tag_filled.back().suffix;
    const auto ods_deep = ods_with_filler(R"(<table:table table:name="S">)", "<text:p>", levels, "</table:table>");
    struct Case {
        const char *label;
        std::string bytes;
        const char *failure;
    };
    const Case cases[] = {
        {".xlsx sheet nested a million deep", make_zip(xlsx_deep, deep_filled),
         "xl/worksheets/sheet1.xml: XML nested more than 256 levels deep"},
        {".ods content nested a million deep", ods_deep, "content.xml: XML nested more than 256 levels deep"},
        {"a start tag of 100 MiB", make_zip(xlsx_long_tag, long_tag_filled),
         "xl/worksheets/sheet1.xml: XML needs more than 64 MiB to parse"},
    };
    for (const auto &c : cases) EXPECT_EQ(first_failure(c.bytes), c.failure) << c.label;

    // As deep as the bound allows still reads.
    std::string nested;
    for (std::size_t level = 0; level < max_xml_depth - 4; ++level) nested += "<a>";
    for (std::size_t level = 0; level < max_xml_depth - 4; ++level) nested += "</a>";
    const auto bytes = one_sheet_xlsx(R"(<row r="1"><c r="A1"><v>7</v></c></row>)" + nested);
    auto book = open_workbook(bytes);
    ASSERT_TRUE(book.ok()) << book.message();
    auto range = (*book)->read_range("Sheet1");
    ASSERT_TRUE(range.ok()) << range.message();
    EXPECT_EQ(range->cells.size(), 1u);
}

TEST(ReaderLimits, ReadsALongStartTagWithoutScanningItAgainForEachPiece) {
    // The parser scanned an unfinished start tag again from its start for each piece inflated, so
    // one tag of 60 MiB cost minutes before its refusal; a long one within the bound still reads.
    const auto tag_of = [](std::uint64_t length) {
        return ods_with_filler(R"(<table:table table:name="S"><table:table-row>)"
                               R"(<table:table-cell office:value-type="string" office:string-value=")",
                               "y", length, R"("/></table:table-row></table:table>)");
    };
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(first_failure(tag_of(60ull << 20)), "content.xml: XML needs more than 64 MiB to parse");
    // A hang guard far above the few seconds the refusal takes, not a speed goal.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));

    const auto within = tag_of(4ull << 20);
    auto book = open_workbook(within);
    ASSERT_TRUE(book.ok()) << book.message();
    auto range = (*book)->read_range("S");
    ASSERT_TRUE(range.ok()) << range.message();
    ASSERT_EQ(range->cells.size(), 1u);
    const auto &text = range->texts.at(0);
    EXPECT_EQ(text.size(), 4u << 20);
    EXPECT_EQ(text.find_first_not_of('y'), std::string::npos);
}

TEST(ReaderLimits, BoundsTheMemoryOfReadingASheet) {
    // Small files that each took gigabytes while every cap held: one huge shared string, one
    // string shown in millions of cells, and millions of numbers whose values the import makes.
    const std::string too_large = "Sheet is too large: reading it takes more than 256 MiB of memory";
    XlsxParts parts;
    parts.sheets.push_back(worksheet(""));
    parts.shared_strings = "@";
    auto huge_string = xlsx_entries(parts);
    std::vector<FilledEntry> huge_filled;
    repeat_before(huge_string, huge_filled, "xl/sharedStrings.xml", "@", "x", 300ull << 20);
    huge_filled.back().prefix = "<sst><si><t>";
    huge_filled.back().suffix = "</t></si></sst>";

    parts.shared_strings = "<sst><si><t>one text of twenty.</t></si></sst>";
    parts.sheets = {worksheet("@")};
    auto shown_often = xlsx_entries(parts);
    std::vector<FilledEntry> shown_filled;
    repeat_before(shown_often, shown_filled, "xl/worksheets/sheet1.xml", "@", R"(<row><c t="s"><v>0</v></c></row>)",
                  max_range_cells);

    parts.shared_strings.clear();
    auto many_numbers = xlsx_entries(parts);
    std::vector<FilledEntry> numbers_filled;
    repeat_before(many_numbers, numbers_filled, "xl/worksheets/sheet1.xml", "@", R"(<row><c><v>1</v></c></row>)",
                  max_range_cells);
    struct Case {
        const char *label;
        std::string bytes;
        std::string failure;
    };
    const Case cases[] = {
        {"a shared string of 300 MiB", make_zip(huge_string, huge_filled), "xl/sharedStrings.xml: " + too_large},
        // Held once in the range, the string is copied into each of the values the import makes.
        {"one shared string in every cell", make_zip(shown_often, shown_filled), too_large},
        {"numbers whose values outgrow the bound", make_zip(many_numbers, numbers_filled), too_large},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_LT(c.bytes.size(), 2u << 20);
        auto book = open_workbook(c.bytes);
        ASSERT_TRUE(book.ok()) << book.message();
        auto sheet = exporting::read_sheet(**book, "Sheet1");
        ASSERT_FALSE(sheet.ok());
        EXPECT_EQ(sheet.message(), "Could not read sheet 'Sheet1': " + c.failure);
    }

    // A million numbers stay well within it.
    auto fewer = xlsx_entries(parts);
    std::vector<FilledEntry> fewer_filled;
    repeat_before(fewer, fewer_filled, "xl/worksheets/sheet1.xml", "@", R"(<row><c><v>2</v></c><c><v>3</v></c></row>)",
                  500'000);
    const auto fewer_bytes = make_zip(fewer, fewer_filled);
    auto book = open_workbook(fewer_bytes);
    ASSERT_TRUE(book.ok()) << book.message();
    auto sheet = exporting::read_sheet(**book, "Sheet1");
    ASSERT_TRUE(sheet.ok()) << sheet.message();
    EXPECT_EQ(sheet->rows.size(), 499'999u);
}

TEST(ReaderLimits, RefusesAGrowingTextBeforeItsMemoryPassesTheBound) {
    // Texts the readers gathered before charging them: a row of .ods cells of counted spaces (held
    // until the row's end), an inline string, a formula's text result, and one shared string whose
    // buffer, doubling, held its old copy beside the new one.
    const std::string too_large = "Sheet is too large: reading it takes more than 256 MiB of memory";
    std::string spaces_cell = R"(<table:table-cell office:value-type="string"><text:p>)";
    for (int run = 0; run < 40; ++run) spaces_cell += R"(<text:s text:c="1024"/>)";
    spaces_cell += "</text:p></table:table-cell>";
    const auto spaced_row = ods_with_filler(R"(<table:table table:name="Sheet1"><table:table-row>)", spaces_cell,
                                            10'000, "</table:table-row></table:table>");

    constexpr std::uint64_t huge = 300ull << 20;
    const auto huge_text = [](const std::string &part, const std::string &before, const std::string &after,
                              const XlsxParts &parts) {
        auto entries = xlsx_entries(parts);
        std::vector<FilledEntry> filled;
        repeat_before(entries, filled, part, "@", "x", huge);
        filled.back().prefix += before;
        filled.back().suffix = after + filled.back().suffix.substr(1);
        return make_zip(entries, filled);
    };
    XlsxParts sheet_only;
    sheet_only.sheets.push_back(worksheet("@"));
    XlsxParts with_strings;
    with_strings.sheets.push_back(worksheet(R"(<row><c t="s"><v>0</v></c></row>)"));
    with_strings.shared_strings = "@";
    struct Case {
        const char *label;
        std::string bytes;
        std::string failure;
    };
    const Case cases[] = {
        {"a row of counted spaces", spaced_row, "content.xml: " + too_large},
        {"an inline string",
         huge_text("xl/worksheets/sheet1.xml", R"(<row><c t="inlineStr"><is><t>)", "</t></is></c></row>", sheet_only),
         "xl/worksheets/sheet1.xml: " + too_large},
        {"a formula's text",
         huge_text("xl/worksheets/sheet1.xml", R"(<row><c t="str"><f>A2</f><v>)", "</v></c></row>", sheet_only),
         "xl/worksheets/sheet1.xml: " + too_large},
        {"a shared string", huge_text("xl/sharedStrings.xml", "<sst><si><t>", "</t></si></sst>", with_strings),
         "xl/sharedStrings.xml: " + too_large},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_LT(c.bytes.size(), 2u << 20);
        morvex::testing::HeapGrowth growth;
        EXPECT_EQ(first_failure(c.bytes), c.failure);
        // The bound, and room for the inflater's and the parser's buffers.
        EXPECT_LT(growth.peak(), max_sheet_memory_bytes + (32u << 20));
    }
}

// The peak resident memory of this process so far, as the kernel reports it.
std::string peak_resident_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmHWM:")) return line.substr(6);
    return " unknown";
}

TEST(ReaderLimits, HoldsSharedStringsOnceHoweverManyCellsShowThem) {
    // 600,000 rows of four columns, three of them a few shared strings: copied into each cell, the
    // range and the values made of it took more than the bound; held once, they fit.
    const std::string label = "a label of forty characters, say a name.";
    ASSERT_EQ(label.size(), 40u);
    XlsxParts parts;
    parts.shared_strings = "<sst><si><t>yes</t></si><si><t>no</t></si><si><t>" + label + "</t></si></sst>";
    parts.sheets = {worksheet(R"(<row><c t="inlineStr"><is><t>answer</t></is></c><c t="inlineStr"><is><t>label</t>)"
                              R"(</is></c><c t="inlineStr"><is><t>again</t></is></c><c t="inlineStr"><is>)"
                              R"(<t>n</t></is></c></row>@)")};
    // Three rows repeated: the answers, shared string indexes, vary from row to row.
    const int answers[3][2] = {{0, 1}, {1, 0}, {0, 0}};
    std::string three_rows;
    for (int row = 0; row < 3; ++row)
        three_rows += fmt::format(R"(<row><c t="s"><v>{}</v></c><c t="s"><v>2</v></c><c t="s"><v>{}</v></c>)"
                                  R"(<c><v>{}</v></c></row>)",
                                  answers[row][0], answers[row][1], row + 1);
    constexpr std::size_t repeats = 200'000;
    auto entries = xlsx_entries(parts);
    std::vector<FilledEntry> filled;
    repeat_before(entries, filled, "xl/worksheets/sheet1.xml", "@", three_rows, repeats);
    const auto bytes = make_zip(entries, filled);
    ASSERT_LT(bytes.size(), 2u << 20);

    auto book = open_workbook(bytes);
    ASSERT_TRUE(book.ok()) << book.message();
    auto sheet = exporting::read_sheet(**book, "Sheet1");
    ASSERT_TRUE(sheet.ok()) << sheet.message();
    EXPECT_EQ(sheet->headers, (std::vector<std::string>{"answer", "label", "again", "n"}));
    EXPECT_EQ(sheet->inferred_types, (std::vector<std::string>{"string", "string", "string", "number"}));
    ASSERT_EQ(sheet->rows.size(), 3 * repeats);
    const char *answer_texts[] = {"yes", "no"};
    std::size_t mismatched = 0;
    for (std::size_t row = 0; row < sheet->rows.size(); ++row) {
        const auto &values = sheet->rows[row];
        const auto &expected = answers[row % 3];
        const records::Json wanted = records::Json::array(
            {answer_texts[expected[0]], label, answer_texts[expected[1]], static_cast<std::int64_t>(row % 3 + 1)});
        if (records::Json(values) != wanted && mismatched++ < 5)
            ADD_FAILURE() << "row " << row + 2 << ": " << records::Json(values).dump();
    }
    EXPECT_EQ(mismatched, 0u);
    std::printf("peak resident memory after reading %zu cells:%s\n", std::size_t{4} * 3 * repeats,
                peak_resident_memory().c_str());
}

TEST(ReaderLimits, StopsInflatingAtTheArchiveCap) {
    const auto bomb = make_zip({}, {{"content.xml", "<?xml version=\"1.0\"?><a>", " ", max_inflated_bytes, "</a>"}});
    ASSERT_LT(bomb.size(), 4u << 20) << "the filler compresses to a small archive";
    auto archive = ZipArchive::open(bomb);
    ASSERT_TRUE(archive.ok() && *archive);
    std::uint64_t seen = 0;
    auto read = (*archive)->stream("content.xml", [&seen](std::string_view piece) {
        seen += piece.size();
        return runtime::ok();
    });
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.message(), "The archive inflates to more than 512 MiB");
    EXPECT_LE(seen, max_inflated_bytes);
}

TEST(ReaderLimits, AnOdsContentPartOverHalfTheCapStillReads) {
    // Listing the sheets reads content.xml once and reading a sheet reads it again; each pass must
    // have the whole cap, or a large but honest spreadsheet fails on its second pass.
    const auto bytes = ods_with_filler(R"(<table:table table:name="S"><table:table-row>)"
                                       R"(<table:table-cell office:value-type="float" office:value="1"/>)"
                                       "</table:table-row>",
                                       " ", max_inflated_bytes / 2 + (1 << 20), "</table:table>");
    auto book = open_workbook(bytes);
    ASSERT_TRUE(book.ok()) << book.message();
    auto range = (*book)->read_range("S");
    ASSERT_TRUE(range.ok()) << range.message();
    EXPECT_EQ(range->cells.size(), 1u);
}

TEST(ReaderLimits, MatchesSheetsToTheirPartsWithoutPairingEveryTwo) {
    // The most sheets a workbook may list against a million relationships: pairing each sheet with
    // each relationship would take hours, so this small file would hold the load for as long.
    constexpr std::uint64_t relationship_count = 1'000'000;
    XlsxParts parts;
    parts.sheets.push_back(worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"));
    auto entries = xlsx_entries(parts);
    std::vector<FilledEntry> filled;
    repeat_before(entries, filled, "xl/workbook.xml", "<sheet ", R"(<sheet name="S" r:id="rId1"/>)", max_sheets - 1);
    repeat_before(entries, filled, "xl/_rels/workbook.xml.rels", "<Relationship ",
                  R"(<Relationship Id="x" Type="t" Target="t"/>)", relationship_count);
    const auto bytes = make_zip(entries, filled);

    const auto started = std::chrono::steady_clock::now();
    auto book = open_workbook(bytes);
    ASSERT_TRUE(book.ok()) << book.message();
    EXPECT_EQ((*book)->sheet_names().size(), max_sheets);
    auto range = (*book)->read_range("S");
    ASSERT_TRUE(range.ok()) << range.message();
    // A hang guard far above the few seconds the read takes, not a speed goal.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
}

TEST(ReaderLimits, ReadsTheStylesOnceWhateverTheFileRepeats) {
    // Repeated styles relationships read the styles again, and repeated lists of cell formats
    // were each walked with all the formats before them, so the work grew with the square of
    // the repeats.
    constexpr std::uint64_t repeats = 100'000;
    XlsxParts parts;
    parts.sheets.push_back(
        worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2" s="0"><v>45306</v></c></row>)"));
    parts.styles = R"(<styleSheet><cellXfs><xf numFmtId="14"/></cellXfs></styleSheet>)";
    const std::string styles_type = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
    struct Case {
        const char *label;
        const char *part;
        std::string marker;
        std::string filler;
    };
    const Case cases[] = {
        {"styles relationships", "xl/_rels/workbook.xml.rels", "<Relationship ",
         R"(<Relationship Id="y" Type=")" + styles_type + R"(" Target="styles.xml"/>)"},
        {"lists of cell formats", "xl/styles.xml", "</styleSheet>", R"(<cellXfs><xf numFmtId="0"/></cellXfs>)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto entries = xlsx_entries(parts);
        std::vector<FilledEntry> filled;
        repeat_before(entries, filled, c.part, c.marker, c.filler, repeats);
        const auto bytes = make_zip(entries, filled);

        const auto started = std::chrono::steady_clock::now();
        auto book = open_workbook(bytes);
        ASSERT_TRUE(book.ok()) << book.message();
        auto range = (*book)->read_range("Sheet1");
        ASSERT_TRUE(range.ok()) << range.message();
        ASSERT_EQ(range->cells.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<DateSerial>(range->cell(1))) << "the first cell format still counts";
        // A hang guard far above the moments the read takes, not a speed goal.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    }
}

TEST(ReaderLimits, NumberFormatsAreNotHeldWhole) {
    // 100,000 number formats of a kilobyte each: held whole, they took more memory than the sheet
    // they describe; judged as they are read, only whether each shows a date is kept.
    constexpr int formats = 100'000;
    const std::string long_code(1024, '0');
    std::string number_formats = R"(<numFmt numFmtId="164" formatCode="yyyy-mm-dd"/>)";
    for (int id = 165; id < 165 + formats; ++id)
        number_formats += fmt::format(R"(<numFmt numFmtId="{}" formatCode="{}"/>)", id, long_code);
    XlsxParts parts;
    parts.sheets.push_back(
        worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2" s="1"><v>45306</v></c></row>)"));
    parts.styles = "<styleSheet><numFmts>" + number_formats +
                   R"(</numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)";
    std::string().swap(number_formats);
    const auto bytes = make_zip(xlsx_entries(parts));
    std::string().swap(parts.styles);
    ASSERT_LT(bytes.size(), 2u << 20);

    morvex::testing::HeapGrowth growth;
    {
        auto book = open_workbook(bytes);
        ASSERT_TRUE(book.ok()) << book.message();
        auto range = (*book)->read_range("Sheet1");
        ASSERT_TRUE(range.ok()) << range.message();
        ASSERT_EQ(range->cells.size(), 2u);
        EXPECT_TRUE(std::holds_alternative<DateSerial>(range->cell(1)));
    }
    EXPECT_LT(growth.peak(), 32u << 20);
}

TEST(ReaderLimits, AThirdWorkbookReadWaitsItsTurnAndNotWithoutEnd) {
    runtime::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    const auto wait = [&runtime](std::chrono::milliseconds limit) {
        return runtime::block_on(runtime, exporting::wait_for_workbook_read(limit));
    };
    auto first = wait(exporting::workbook_read_wait);
    auto second = wait(exporting::workbook_read_wait);
    ASSERT_TRUE(first.ok() && second.ok());
    auto third = wait(std::chrono::milliseconds(50));
    ASSERT_FALSE(third.ok());
    EXPECT_EQ(third.message(), "Other workbooks are being read; try again once they are done.");
    // A turn given back while a read waits is that read's.
    std::thread give_back([&first] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto given_back = std::move(*first);
    });
    EXPECT_TRUE(wait(exporting::workbook_read_wait).ok());
    give_back.join();
}

}  // namespace
}  // namespace morvex::workbook::testing

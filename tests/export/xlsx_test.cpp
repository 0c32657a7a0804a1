// The XLSX export read back with openpyxl: typed cells, date-time formats, fitted column widths,
// texts cut at Excel's limit with the notice, the sheet's name, and rows of any length.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <fmt/format.h>

#include "db/stream.hpp"
#include "export/export_file.hpp"
#include "export/export_jobs.hpp"
#include "export/full_disk.hpp"
#include "export/xlsx_reader.hpp"
#include "export/xlsx_values.hpp"
#include "workbook/workbook.hpp"

namespace morvex::exporting {
namespace {

using testing::stored_width;
using testing::TempDir;
using Json = nlohmann::json;

struct Exported {
    Result<std::optional<std::string>> notice;
    Json book;
};

Exported export_xlsx(const TempDir &scratch, const std::string &sheet, const std::vector<std::string> &columns,
                     const JsonRows &rows) {
    const auto target = scratch / "out.xlsx";
    auto notice = export_rows_to_file(XlsxFormat{sheet}, target, columns, rows);
    if (!notice) return {std::move(notice), Json()};
    return {std::move(notice), testing::read_workbook(target, scratch)};
}

TEST(XlsxExport, CellTypesAndDateTimes) {
    TempDir scratch;
    const JsonRows rows{
        {3.25, true, "2024-05-01T10:20:30.5", 9007199254740992LL},
        {42.0, false, "2024-05-01T10:20:30+02:00", 9007199254740993LL},
        {-7, nullptr, "2024-05-01", -9007199254740993LL},
        {"=1+1", "x", "2024-05-01T10:20", 18446744073709551615ULL},
        {Json::array({1, "a"}), "", "2024-05-01 23:59:59.9995Z", "2024-02-30"},
        {"tab\there", "bell\x07 and unit\x1f"},
    };
    auto exported = export_xlsx(scratch, "data", {"num", "flag", "when", "big"}, rows);
    ASSERT_TRUE(exported.notice.ok()) << exported.notice.message();
    EXPECT_FALSE(exported.notice->has_value());
    const Json &cells = exported.book["cells"];
    const struct {
        const char *cell;
        const char *type;
        Json value;
        const char *format;
    } cases[] = {
        {"A1", "s", "num", "General"},
        {"A2", "n", 3.25, "General"},
        {"B2", "b", true, "General"},
        {"C2", "d", "2024-05-01T10:20:30.500", "yyyy-mm-dd hh:mm:ss"},
        {"D2", "n", 9007199254740992LL, "General"},
        {"A3", "n", 42, "General"},
        {"B3", "b", false, "General"},
        {"C3", "d", "2024-05-01T08:20:30.000", "yyyy-mm-dd hh:mm:ss \"UTC\""},
        {"D3", "s", "9007199254740993", "General"},
        {"A4", "n", -7, "General"},
        {"C4", "d", "2024-05-01T00:00:00.000", "yyyy-mm-dd hh:mm:ss"},
        {"D4", "s", "-9007199254740993", "General"},
        {"A5", "s", "=1+1", "General"},
        {"C5", "s", "2024-05-01T10:20", "General"},
        {"D5", "s", "18446744073709551615", "General"},
        {"A6", "s", "[1,\"a\"]", "General"},
        {"B6", "s", "", "General"},  // an empty text is a text, where a null has no cell
        {"C6", "d", "2024-05-02T00:00:00.000", "yyyy-mm-dd hh:mm:ss \"UTC\""},
        {"D6", "s", "2024-02-30", "General"},
        {"A7", "s", "tab\there", "General"},
        // Control characters go as the package's own escapes (which this reader leaves as they are), so
        // the sheet stays well-formed XML.
        {"B7", "s", "bell_x0007_ and unit_x001F_", "General"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cell);
        ASSERT_TRUE(cells.contains(c.cell));
        EXPECT_EQ(cells[c.cell]["type"], c.type);
        EXPECT_EQ(cells[c.cell]["value"], c.value);
        EXPECT_EQ(cells[c.cell]["format"], c.format);
    }
    EXPECT_TRUE(cells["A1"]["bold"]);
    EXPECT_FALSE(cells["A2"]["bold"]);
    EXPECT_FALSE(cells.contains("B4"));  // null: no value
    EXPECT_EQ(exported.book["sheets"], Json::array({"data"}));
}

// The files under `directory` this process holds open although they were deleted.
std::vector<std::string> deleted_files_held(const std::filesystem::path &directory) {
    std::vector<std::string> held;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code unreadable;  // the descriptor of the listing itself is gone by now
        const auto opened = std::filesystem::read_symlink(entry.path(), unreadable).string();
        if (!unreadable && opened.starts_with(directory.string()) && opened.ends_with(" (deleted)"))
            held.push_back(opened);
    }
    return held;
}

TEST(XlsxExport, AFailedOrStoppedExportLeavesNoFileOpenOrBehind) {
    // The sheet's rows wait in a deleted temporary file until the workbook is saved; an export
    // that never got there kept it open, and its disk space taken, until the program ended.
    JsonRows many;
    for (int i = 0; i < 2000; ++i) many.push_back({i, "a text long enough to fill the sheet's temporary file"});
    {
        SCOPED_TRACE("a stream that stops");
        TempDir scratch;
        auto [sender, receiver] = db::ExportChannel::open(db::export_channel_capacity);
        std::thread producer([sender = std::move(sender), &many]() mutable {
            db::ExportChunk header = db::ExportColumns{{"n", "text"}, {}};
            db::ExportChunk batch = db::ExportRows{records::ResultRows::from_json(many)};
            sender.async_send(std::move(header), [](auto, bool) {});
            sender.async_send(std::move(batch), [](auto, bool) {});
        });
        producer.join();
        auto written = export_stream_to_file(XlsxFormat{"data"}, scratch / "out.xlsx", std::move(receiver));
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.message(), "The export did not finish.");
        EXPECT_EQ(deleted_files_held(scratch.path()), std::vector<std::string>{});
        EXPECT_TRUE(testing::names_in(scratch.path()).empty());
    }
    {
        SCOPED_TRACE("a save that fails");
        TempDir scratch;
        auto file = ExportFile::open(XlsxFormat{"data"}, scratch / "out.xlsx");
        ASSERT_TRUE(file.ok()) << file.message();
        ASSERT_TRUE(write_rows_at_hand(file->writer(), {"n", "text"}, many).ok());
        // The workbook cannot be written where its temporary file was meant to go.
        std::filesystem::remove_all(file->temp_path().parent_path());
        auto finished = ExportFile::finish(std::move(*file));
        ASSERT_FALSE(finished.ok());
        EXPECT_EQ(deleted_files_held(scratch.path()), std::vector<std::string>{});
        EXPECT_TRUE(testing::names_in(scratch.path()).empty());
    }
}

// The library writes a number with 16 significant digits, which reads back as another double for
// some (the largest one as an infinity); each number reads back as the very double it was, in
// openpyxl and in the program's own workbook reader.
TEST(XlsxExport, NumbersReadBackAsTheSameDouble) {
    TempDir scratch;
    const double numbers[] = {1.7976931348623157e308,  -1.7976931348623157e308, 0.1 + 0.2, 5e-324,
                              2.2250738585072014e-308, 123456789.12345679,      3.25,      1e300};
    JsonRows rows;
    for (const double number : numbers) rows.push_back({number, "after <v>NAN</v>", number});
    auto exported = export_xlsx(scratch, "data", {"n", "text", "again"}, rows);
    ASSERT_TRUE(exported.notice.ok()) << exported.notice.message();
    const Json &cells = exported.book["cells"];
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        for (const char column : {'A', 'C'}) {
            const std::string cell = column + std::to_string(i + 2);
            SCOPED_TRACE(cell);
            ASSERT_TRUE(cells.contains(cell));
            EXPECT_EQ(cells[cell]["type"], "n");
            EXPECT_EQ(cells[cell]["value"].get<double>(), numbers[i]);
        }
        EXPECT_EQ(cells["B" + std::to_string(i + 2)]["value"], "after <v>NAN</v>");
    }

    const std::string bytes = testing::read_bytes(scratch / "out.xlsx");
    auto book = workbook::open_workbook(bytes);
    ASSERT_TRUE(book.ok()) << book.message();
    auto range = (*book)->read_range("data");
    ASSERT_TRUE(range.ok()) << range.message();
    ASSERT_EQ(range->height(), std::size(numbers) + 1);
    for (std::size_t i = 0; i < std::size(numbers); ++i) {
        const auto value = range->at(i + 1, 0);
        ASSERT_TRUE(std::holds_alternative<double>(value)) << i;
        EXPECT_EQ(std::get<double>(value), numbers[i]);
    }
}

// Empty texts and numbers the spool mends, over thousands of rows, so that their placeholders fall
// across the library's writes: each empty text reads back as one, each number as its double, and
// a null still has no cell.
TEST(XlsxExport, EmptyTextsStayTextsInEveryRow) {
    TempDir scratch;
    constexpr int row_count = 3000;
    JsonRows rows(row_count, {"", 0.1 + 0.2, nullptr, ""});
    auto exported = export_xlsx(scratch, "data", {"", "n", "null", "e"}, rows);
    ASSERT_TRUE(exported.notice.ok()) << exported.notice.message();
    const Json &cells = exported.book["cells"];
    // A cell's type and value, or null when it has none.
    const auto read = [&cells](const std::string &cell) {
        return cells.contains(cell) ? Json::array({cells[cell]["type"], cells[cell]["value"]}) : Json();
    };
    EXPECT_EQ(read("A1"), Json::array({"s", ""}));
    int mended = 0;
    for (int row = 2; row <= row_count + 1; ++row) {
        const std::string at = std::to_string(row);
        mended += read("A" + at) == Json::array({"s", ""}) && read("B" + at) == Json::array({"n", 0.1 + 0.2}) &&
                  read("C" + at).is_null() && read("D" + at) == Json::array({"s", ""});
    }
    EXPECT_EQ(mended, row_count);
}

// Past Excel's last row the export stops with the sheet's limit in words, not the library's text.
TEST(XlsxExport, MoreRowsThanASheetHoldsAreRefusedInWords) {
    TempDir scratch;
    constexpr std::size_t sheet_rows = 1'048'575;
    // Rows of nulls between, which take no room in the sheet.
    JsonRows rows(sheet_rows);
    rows.front() = {"first"};
    rows.back() = {"last"};
    auto fits = export_rows_to_file(XlsxFormat{"data"}, scratch / "fits.xlsx", {"v"}, rows);
    ASSERT_TRUE(fits.ok()) << fits.message();
    rows.push_back({"one more"});
    auto refused = export_rows_to_file(XlsxFormat{"data"}, scratch / "refused.xlsx", {"v"}, rows);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(),
              "An Excel sheet holds at most 1,048,575 data rows under its header; this export has more.");
    EXPECT_FALSE(std::filesystem::exists(scratch / "refused.xlsx"));
}

// Past Excel's last column, in the header or in a row, the export stops with the limit in words.
TEST(XlsxExport, MoreColumnsThanASheetHoldsAreRefusedInWords) {
    TempDir scratch;
    constexpr std::size_t sheet_columns = 16'384;
    const std::vector<std::string> columns(sheet_columns, "c");
    JsonRows rows(1, std::vector<Json>(sheet_columns, 1));
    auto fits = export_rows_to_file(XlsxFormat{"data"}, scratch / "fits.xlsx", columns, rows);
    ASSERT_TRUE(fits.ok()) << fits.message();
    const std::string refusal = "An Excel sheet holds at most 16,384 columns; this export has more.";
    auto wide_header = columns;
    wide_header.push_back("one more");
    auto refused = export_rows_to_file(XlsxFormat{"data"}, scratch / "refused.xlsx", wide_header, {});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), refusal);
    rows.front().push_back("one more");
    refused = export_rows_to_file(XlsxFormat{"data"}, scratch / "refused.xlsx", columns, rows);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.message(), refusal);
    EXPECT_FALSE(std::filesystem::exists(scratch / "refused.xlsx"));
}

// A full disk is answered with the system's reason, as the text formats answer it, whether the
// rows fill it or the workbook's saving does; nothing is left behind.
TEST(XlsxExport, AFullDiskSaysSo) {
    TempDir scratch;
    const auto disk = scratch / "disk";
    std::filesystem::create_directory(disk);
    const struct {
        int rows;
        const char *answer;
    } cases[] = {
        {10, "ok, left out.xlsx"},
        {400, "xlsx encoding failed: No space left on device"},
        {5000, "No space left on device"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.rows);
        JsonRows rows;
        for (int i = 0; i < c.rows; ++i) rows.push_back({i, fmt::format("row {} of a text that takes some room", i)});
        const auto answer = testing::on_full_disk(
            disk, std::size_t{48} * 1024, [&rows](const std::filesystem::path &directory) {
                auto written = export_rows_to_file(XlsxFormat{"data"}, directory / "out.xlsx", {"n", "text"}, rows);
                std::string text = written ? "ok," : written.message();
                for (const auto &name : testing::names_in(directory)) text += " left " + name;
                return text;
            });
        if (!answer) GTEST_SKIP() << "this machine lets no test process mount a small file system";
        EXPECT_EQ(*answer, c.answer);
    }
}

TEST(XlsxExport, DatesBeyondExcelsDaysStayText) {
    TempDir scratch;
    const std::vector<std::string> texts{
        "0001-01-01",
        "1000-01-01",
        "1899-12-31",
        "1900-01-01T01:00:00+02:00",
        "9999-12-31 23:59:59.999999",
        "9999-12-31T23:00:00-02:00",
        "1899-12-31 23:59:59.9999",
        "1900-01-01T01:59:59.9996+02:00",
        "1900-01-01",
        "9999-12-31 23:59:59.999",
        "1900-01-01 00:00:00.0004",
    };
    JsonRows rows;
    for (const auto &text : texts) rows.push_back({text});
    auto exported = export_xlsx(scratch, "data", {"when"}, rows);
    ASSERT_TRUE(exported.notice.ok()) << exported.notice.message();
    const Json &cells = exported.book["cells"];
    const struct {
        const char *cell;
        const char *type;
        const char *value;
    } cases[] = {
        {"A2", "s", "0001-01-01"},
        {"A3", "s", "1000-01-01"},
        {"A4", "s", "1899-12-31"},
        {"A5", "s", "1900-01-01T01:00:00+02:00"},
        {"A6", "s", "9999-12-31 23:59:59.999999"},
        {"A7", "s", "9999-12-31T23:00:00-02:00"},
        // Instants before the first day that the millisecond rounding would carry onto it.
        {"A8", "s", "1899-12-31 23:59:59.9999"},
        {"A9", "s", "1900-01-01T01:59:59.9996+02:00"},
        // Excel's first and last moments stay dates, and so does one rounded down onto the first.
        {"A10", "d", "1900-01-01T00:00:00.000"},
        {"A11", "d", "9999-12-31T23:59:59.999"},
        {"A12", "d", "1900-01-01T00:00:00.000"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.cell);
        ASSERT_TRUE(cells.contains(c.cell));
        EXPECT_EQ(cells[c.cell]["type"], c.type);
        EXPECT_EQ(cells[c.cell]["value"], c.value);
    }
}

TEST(XlsxExport, ColumnWidthsFitTheWidestContent) {
    TempDir scratch;
    const std::string long_line(400, 'W');
    const JsonRows rows{
        {3.25, true, "2024-05-01 10:20:30", "ab\ncd\n" + std::string(30, 'x') + "\n", "", long_line},
        {1, false, nullptr, "ab", "", 1},
    };
    auto exported = export_xlsx(scratch, "w", {"a", "b", "c", "d", "e", ""}, rows);
    ASSERT_TRUE(exported.notice.ok()) << exported.notice.message();
    const Json &widths = exported.book["widths"];
    const unsigned x_pixels = text_pixel_width("x");
    const struct {
        const char *column;
        unsigned pixels;
    } cases[] = {
        {"A", 28 + 7},             // "3.25": four characters of 7 pixels
        {"B", 36 + 7},             // false is wider than true
        {"C", 68 + 7},             // a date-time
        {"D", 30 * x_pixels + 7},  // the widest line, no extra line after the last line feed
        {"E", text_pixel_width("e") + 7},
        {"F", 1790},  // capped
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.column);
        ASSERT_TRUE(widths.contains(c.column));
        EXPECT_NEAR(widths[c.column].get<double>(), stored_width(c.pixels), 0.01);
    }
    EXPECT_EQ(text_pixel_width(""), 0u);
    EXPECT_EQ(text_pixel_width("ab\r\ncd"), text_pixel_width("ab"));
}

TEST(XlsxExport, TextsCutAtExcelsLimitAndCounted) {
    TempDir scratch;
    const std::string exact(32767, 'a');
    const std::string over(32768, 'b');
    std::string astral;
    for (int i = 0; i < 20000; ++i) astral += "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
    auto exported = export_xlsx(scratch, "t", {std::string(32768, 'h'), "b"}, {{exact, over}, {astral}});
    ASSERT_TRUE(exported.notice.ok()) << exported.notice.message();
    ASSERT_TRUE(exported.notice->has_value());
    EXPECT_EQ(**exported.notice,
              "3 cell(s) held more than 32767 characters, Excel's limit, and were cut short (marked \"[truncated]\"). "
              "Export as CSV or JSON to keep the full text.");
    const Json &cells = exported.book["cells"];
    EXPECT_EQ(cells["A1"]["value"], std::string(32755, 'h') + " [truncated]");
    EXPECT_EQ(cells["A2"]["value"], exact);
    EXPECT_EQ(cells["B2"]["value"], std::string(32755, 'b') + " [truncated]");
    std::string kept;
    for (int i = 0; i < 16377; ++i) kept += "\xF0\x9F\x98\x80";
    EXPECT_EQ(cells["A3"]["value"], kept + " [truncated]");
}

// The escaped form of a character XML cannot hold counts against the limit: such a text just under
// it in characters used to fail the whole export with the library's length error.
TEST(XlsxExport, EscapedCharactersCountAgainstTheLimit) {
    using namespace std::string_literals;
    TempDir scratch;
    const std::string fits = std::string(32000, 'a') + "\0\0"s;
    const std::string over = std::string(32759, 'b') + "\0\0"s;
    auto exported = export_xlsx(scratch, "t", {"x"}, {{fits}, {over}});
    ASSERT_TRUE(exported.notice.ok()) << exported.notice.message();
    const Json &cells = exported.book["cells"];
    EXPECT_EQ(cells["A2"]["value"], std::string(32000, 'a') + "_x0000__x0000_");
    EXPECT_EQ(cells["A3"]["value"], std::string(32755, 'b') + " [truncated]");
}

// XML cannot hold U+0000, U+FFFE or U+FFFF: they take the _xHHHH_ form the library gives the other
// control characters, instead of cutting the text at a NUL or leaving a sheet no reader can open.
TEST(XlsxExport, CharactersXmlCannotHoldAreEscaped) {
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string read_back;
    } cases[] = {
        {"a\x01"
         "b",
         "a_x0001_b"},
        {"x\0y"s, "x_x0000_y"},
        {"a\uFFFEb", "a_xFFFE_b"},
        {"\uFFFF", "_xFFFF_"},
        {"\uFFFD\uFFEE kept", "\uFFFD\uFFEE kept"},
    };
    JsonRows rows;
    for (const auto &c : cases) rows.push_back({c.text});
    TempDir scratch;
    auto exported = export_xlsx(scratch, "t", {"name\0"s}, rows);
    ASSERT_TRUE(exported.notice.ok()) << exported.notice.message();
    const Json &cells = exported.book["cells"];
    EXPECT_EQ(cells["A1"]["value"], "name_x0000_");
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cells[fmt::format("A{}", i + 2)]["value"], cases[i].read_back) << cases[i].read_back;
}

// Readers of OOXML (Excel, our own) decode a text shaped _xHHHH_, in a cell or a header: its
// underscore is written as the escape of an underscore, so our reader reads back the text itself,
// and a real U+FFFF or an empty text stays apart from a text that only looks like one's escape.
// openpyxl decodes no escape in an inline string: it shows the text as the sheet holds it.
TEST(XlsxExport, TextsShapedLikeEscapesReadBackAsThemselves) {
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"_x0041_", "_x005F_x0041_"},
        {"a_x00e9_b _x0_ x0041_", "a_x005F_x00e9_b _x0_ x0041_"},
        {"_xFFFF_", "_x005F_xFFFF_"},
        {"\uFFFF", "_xFFFF_"},
        {"", ""},
    };
    JsonRows rows;
    for (const auto &c : cases) rows.push_back({c.text});
    TempDir scratch;
    auto exported = export_xlsx(scratch, "t", {"head _x0042_"}, rows);
    ASSERT_TRUE(exported.notice.ok()) << exported.notice.message();
    const Json &cells = exported.book["cells"];
    EXPECT_EQ(cells["A1"]["value"], "head _x005F_x0042_");
    const std::string bytes = testing::read_bytes(scratch / "out.xlsx");
    auto book = workbook::open_workbook(bytes);
    ASSERT_TRUE(book.ok()) << book.message();
    auto range = (*book)->read_range("t");
    ASSERT_TRUE(range.ok()) << range.message();
    ASSERT_EQ(range->height(), std::size(cases) + 1);
    EXPECT_EQ(std::get<std::string>(range->at(0, 0)), "head _x0042_");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].written);
        EXPECT_EQ(cells[fmt::format("A{}", i + 2)]["value"], cases[i].written);
        EXPECT_EQ(std::get<std::string>(range->at(i + 1, 0)), cases[i].text);
    }
}

TEST(XlsxExport, SheetNamesAndRowShapes) {
    const struct {
        std::string given;
        std::string sheet;
    } names[] = {
        {"a*b/c:d?e[f]g\\h", "abcdefgh"},
        {"   ", "Result"},
        {"*?", "Result"},
        {std::string(40, 'n'), std::string(31, 'n')},
        {"query_result", "query_result"},
        {"a\x01"
         "b\tc\n",
         "abc"},
        {"x\uFFFEy\uFFFFz\uFFFD", "xyz\uFFFD"},
        {"\x7F", "\x7F"},
    };
    for (const auto &c : names) EXPECT_EQ(xlsx_sheet_name(c.given), c.sheet) << c.given;

    TempDir scratch;
    auto exported = export_xlsx(scratch, "a*b/c:d?e[f]g\\h", {}, {{1, 2, 3}, {}, {4}});
    ASSERT_TRUE(exported.notice.ok()) << exported.notice.message();
    EXPECT_EQ(exported.book["sheets"], Json::array({"abcdefgh"}));
    const Json &cells = exported.book["cells"];
    EXPECT_FALSE(cells.contains("A1"));
    EXPECT_EQ(cells["C2"]["value"], 3);
    EXPECT_EQ(cells["A4"]["value"], 4);
    EXPECT_FALSE(cells.contains("A3"));
    EXPECT_FALSE(cells.contains("B4"));

    std::string emoji_name;
    for (int i = 0; i < 16; ++i) emoji_name += "\xF0\x9F\x98\x80";  // 16 characters, 32 UTF-16 units
    const struct {
        std::string sheet;
        std::string expected;
    } refusals[] = {
        {"'quoted'", "Worksheet name cannot start or end with an apostrophe."},
        {emoji_name, "Worksheet name exceeds Excel's limit of 31 characters."},
    };
    for (const auto &c : refusals) {
        auto refused = export_rows_to_file(XlsxFormat{c.sheet}, scratch / "q.xlsx", {"a"}, {});
        ASSERT_FALSE(refused.ok()) << c.sheet;
        EXPECT_EQ(refused.message(), c.expected);
        for (const auto &name : testing::names_in(scratch.path())) EXPECT_FALSE(name.starts_with(".")) << name;
        EXPECT_FALSE(std::filesystem::exists(scratch / "q.xlsx"));
    }
}

}  // namespace
}  // namespace morvex::exporting

// The two workbook import commands through the real dispatcher and runtime: payload shapes, the
// size limit, the loaded-workbook slot and its tokens, the preview's 50 rows, and the failures
// that leave the slot as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <regex>

#include "commands/command_fixture.hpp"
#include "commands/xlsx_import.hpp"
#include "platform/test_files.hpp"
#include "records/json_text.hpp"
#include "support/heap_growth.hpp"
#include "workbook/workbook_files.hpp"

namespace morvex::commands::testing {
namespace {

using records::Json;
using workbook::testing::FilledEntry;
using workbook::testing::fixture_bytes;
using workbook::testing::make_zip;
using workbook::testing::ods_entries;
using workbook::testing::repeat_before;
using workbook::testing::worksheet;
using workbook::testing::xlsx_entries;
using workbook::testing::XlsxParts;
using workbook::testing::ZipEntry;

records::CommandPayload raw(const std::string &bytes) {
    return records::CommandPayload{std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

// Inheriting the constructors lets a derived fixture choose its own runtime options.
class XlsxImportTest : public CommandTest {
protected:
    using CommandTest::CommandTest;

    // Loads the bytes and answers the parsed preview.
    Json load(const std::string &bytes) {
        auto answer = call("parse_xlsx_workbook", raw(bytes));
        // ASSERT_TRUE needs a function returning void, so a failed load is recorded here and the
        // caller gets a null Json to go on with.
        EXPECT_TRUE(answer.ok()) << answer.message();
        return answer.ok() ? Json::parse(*answer) : Json();
    }
    dispatch::Answer sheet(const std::string &token, const std::string &name) {
        return call("parse_xlsx_sheet", Json{{"token", token}, {"sheetName", name}}.dump());
    }
    // Starts one load of the bytes per payload, all at once; their answers go to the recorder.
    std::shared_ptr<dispatch::testing::AnswerRecorder> start_loads(std::vector<records::CommandPayload> payloads) {
        // Nothing here waits: the answers arrive on other threads, and each responder feeds this
        // shared recorder. The caller must wait_for the number of loads it started before reading
        // them. Payloads are moved in, so no second copy of a file stays behind with the test.
        auto loads = std::make_shared<dispatch::testing::AnswerRecorder>();
        for (auto &payload : payloads)
            EXPECT_TRUE(dispatcher_->invoke_handler({"parse_xlsx_workbook", std::move(payload), loads->responder()}));
        return loads;
    }
};

std::string numbered_rows_workbook(int data_rows) {
    std::string rows = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>n</t></is></c></row>)";
    // The value in each row is its own row number, starting at 2 below the header. With 120 data
    // rows the values run from 2 to 121, so a test can tell from a value which row it was given.
    for (int r = 2; r <= data_rows + 1; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\"><v>" + std::to_string(r) +
                "</v></c></row>";
    XlsxParts parts;
    parts.sheets = {worksheet(rows),
                    worksheet(R"(<row r="1"><c r="B1" t="inlineStr"><is><t>other</t></is></c></row>)")};
    return make_zip(xlsx_entries(parts));
}

// A header row over `rows` rows of two numbers, produced while compressing, and a part of
// `unread_bytes` bytes that do not compress and that no read of the sheet opens.
std::string numbers_workbook(std::uint64_t rows, std::size_t unread_bytes = 0) {
    XlsxParts parts;
    // The "@" after the header row marks where the repeated rows go. Cells carry no references, so
    // their columns follow from their order.
    parts.sheets = {
        worksheet(R"(<row><c t="inlineStr"><is><t>n</t></is></c><c t="inlineStr"><is><t>m</t></is></c></row>@)")};
    auto entries = xlsx_entries(parts);
    // The default seed gives the same bytes on every run, so the sizes measured do not vary.
    std::minstd_rand noise;
    std::string unread(unread_bytes, '\0');
    for (auto &byte : unread) byte = static_cast<char>(noise());
    entries.push_back({"xl/media/unread.bin", std::move(unread)});
    std::vector<FilledEntry> filled;
    // Each row is 41 bytes of XML, so 400000 rows inflate to about 16 MB from a file that
    // compresses to very little.
    repeat_before(entries, filled, "xl/worksheets/sheet1.xml", "@", R"(<row><c><v>2</v></c><c><v>3</v></c></row>)",
                  rows);
    return make_zip(entries, filled);
}

// A pool for blocking work of four threads, which a few dozen loads far outnumber.
class XlsxImportSmallPoolTest : public XlsxImportTest {
protected:
    // Four blocking threads make the pool easy to fill: the 24 loads of the test below outnumber
    // them six to one.
    XlsxImportSmallPoolTest() : XlsxImportTest(runtime::RuntimeOptions{.worker_threads = 4, .blocking_threads = 4}) {}
};

TEST(LoadWorkbook, ChecksTheSizeBeforeTheFormat) {
    struct Case {
        const char *label;
        std::size_t size;
        const char *failure;
    };
    // The limit is 25 * 1048576 = 26214400 bytes and is itself allowed. No size here holds a known
    // format, so the message shows which check came first. Sizes are rounded down to whole
    // megabytes, which is why one byte more still reads as 25 MB.
    const Case cases[] = {
        {"empty", 0, "Could not open workbook: Cannot detect file format"},
        {"exactly 25 MiB", 26'214'400, "Could not open workbook: Cannot detect file format"},
        {"one byte more", 26'214'401, "File is too large: 25 MB (limit is 25 MB)"},
        {"30 MiB", 31'457'280, "File is too large: 30 MB (limit is 25 MB)"},
    };
    for (const auto &c : cases) {
        auto loaded = load_workbook(std::vector<std::uint8_t>(c.size, 'x'));
        ASSERT_FALSE(loaded.ok()) << c.label;
        EXPECT_EQ(loaded.message(), c.failure) << c.label;
    }
}

TEST_F(XlsxImportTest, LoadsEachFormatFromEachPayloadShape) {
    const auto xlsx = fixture_bytes("sample.xlsx");
    const auto ods = fixture_bytes("sample.ods");
    Json bytes_array = Json::array();
    // Where char is signed, a byte such as 0xFF would become -1 in the array; the cast keeps each
    // element within 0 to 255, the range the command accepts.
    for (const char byte : ods) bytes_array.push_back(static_cast<std::uint8_t>(byte));
    const std::pair<const char *, records::CommandPayload> payloads[] = {
        {"raw .xlsx bytes", raw(xlsx)},
        {"an .ods as a byte array", records::CommandPayload{bytes_array}},
        {"an .ods under \"bytes\"", records::CommandPayload{Json{{"bytes", bytes_array}}}},
    };
    std::vector<std::string> tokens;
    // All three payloads must lead to the same preview, since both sample files hold the same
    // sheets.
    for (const auto &[label, payload] : payloads) {
        SCOPED_TRACE(label);
        auto answer = call("parse_xlsx_workbook", payload);
        ASSERT_TRUE(answer.ok()) << answer.message();
        const auto preview = Json::parse(*answer);
        EXPECT_EQ(preview["sheet_names"], Json({"Data", "Offset", "Blank"}));
        EXPECT_EQ(preview["default_sheet"], "Data");
        EXPECT_EQ(preview["sheet"]["name"], "Data");
        EXPECT_EQ(preview["sheet"]["headers"].size(), 9u);
        EXPECT_EQ(preview["sheet"]["total_data_rows"], 4);
        EXPECT_EQ(preview["sheet"]["preview_rows"][0][0], "alpha");
        const auto token = preview["token"].get<std::string>();
        // The token is a version 4 UUID without hyphens: 32 hex digits, with 4 as the thirteenth
        // and 8, 9, a or b as the seventeenth.
        EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"))) << token;
        tokens.push_back(token);
    }
    // The second and third payloads carry the same file, so a token belongs to one load and is not
    // derived from the content.
    EXPECT_NE(tokens[0], tokens[1]);
    EXPECT_NE(tokens[1], tokens[2]);
}

TEST_F(XlsxImportTest, RefusesPayloadsOfNeitherShape) {
    // An object without "bytes" and a plain string both end up as null where a sequence is
    // expected. 256 does not fit a byte; for that case only the start of the message is compared.
    const std::pair<const char *, const char *> cases[] = {
        {R"({"name":"x"})", "Invalid workbook payload: invalid type: null, expected a sequence"},
        {R"("text")", "Invalid workbook payload: invalid type: null, expected a sequence"},
        {R"({"bytes":[1,256]})", "Invalid workbook payload: "},
    };
    for (const auto &[payload, failure] : cases) {
        auto answer = call("parse_xlsx_workbook", payload);
        ASSERT_FALSE(answer.ok()) << payload;
        EXPECT_TRUE(answer.message().starts_with(failure)) << answer.message();
    }
}

TEST_F(XlsxImportTest, KeepsOnlyTheLastWorkbookLoaded) {
    const auto first = load(fixture_bytes("sample.xlsx"))["token"].get<std::string>();
    EXPECT_TRUE(sheet(first, "Offset").ok());

    // Failed loads leave the slot alone.
    // NOLINTNEXTLINE(bugprone-string-constructor): one byte past the 25 MB bound, on purpose
    EXPECT_EQ(text(call("parse_xlsx_workbook", raw(std::string(26'214'401, 'x')))),
              "error: File is too large: 25 MB (limit is 25 MB)");
    // Small enough to pass the size check, this one fails at the format, so both kinds of failure
    // are tried against the slot.
    EXPECT_EQ(text(call("parse_xlsx_workbook", raw("plain text"))),
              "error: Could not open workbook: Cannot detect file format");
    EXPECT_TRUE(sheet(first, "Offset").ok()) << "a failed load keeps the earlier workbook";

    const auto second = load(fixture_bytes("sample.ods"))["token"].get<std::string>();
    EXPECT_NE(first, second);
    const char *gone = "error: The workbook is no longer loaded; choose the file again.";
    // A replaced token and one that was never issued get the same answer.
    EXPECT_EQ(text(sheet(first, "Data")), gone);
    EXPECT_EQ(text(sheet("00000000000000000000000000000000", "Data")), gone);
    EXPECT_TRUE(sheet(second, "Data").ok());

    // The token "x" is not loaded either, but the complaint is about the missing key: arguments
    // are checked before the slot is looked at.
    EXPECT_EQ(
        text(call("parse_xlsx_sheet", R"({"token":"x"})")),
        "error: invalid args `sheetName` for command `parse_xlsx_sheet`: command parse_xlsx_sheet missing required "
        "key sheetName");
}

TEST_F(XlsxImportTest, ReadsSheetsOfTheKeptWorkbook) {
    const auto token = load(fixture_bytes("sample.xlsm"))["token"].get<std::string>();
    auto kept = sheet(token, "Data");   // taken from the slot
    auto again = sheet(token, "Data");  // read from the bytes again
    ASSERT_TRUE(kept.ok() && again.ok());
    // The two answers come by different paths, so comparing them whole shows that taking the kept
    // sheet and reading it afresh give the same text.
    EXPECT_EQ(*kept, *again);
    const auto data = Json::parse(*kept);
    EXPECT_EQ(data["name"], "Data");
    EXPECT_EQ(data["rows"].size(), 4u);
    // Addresses count from the sheet's first row, headers included, so H2 is in the first data row
    // and H5 in the fourth and last.
    EXPECT_EQ(data["error_cells"], Json({"H2: #DIV/0!", "H3: #N/A", "H5: #VALUE!"}));
    EXPECT_EQ(data["error_cell_count"], 3);

    // The load kept only the first sheet, so this one is read from the workbook's bytes.
    const auto offset = Json::parse(sheet(token, "Offset").value());
    EXPECT_EQ(offset["headers"], Json({"Column1", "Label"}));
    EXPECT_EQ(offset["inferred_types"], Json({"number", "string"}));
    EXPECT_EQ(sheet(token, "Data").value(), *kept) << "the default sheet again, read afresh";

    // A wrong name must not be answered like a stale token: the user would be told to choose the
    // file again for nothing.
    EXPECT_EQ(text(sheet(token, "Nope")), "error: Sheet 'Nope' not found: The workbook has no sheet of that name");
    EXPECT_TRUE(sheet(token, "Blank").ok()) << "a missing sheet leaves the workbook loaded";
}

TEST_F(XlsxImportTest, PreviewsFiftyRowsButCountsAll) {
    const auto preview = load(numbered_rows_workbook(120));
    EXPECT_EQ(preview["sheet"]["preview_rows"].size(), 50u);
    // The last preview row, index 49, is row 51 of the sheet, because the values start at 2.
    EXPECT_EQ(preview["sheet"]["preview_rows"][49][0], 51);
    EXPECT_EQ(preview["sheet"]["total_data_rows"], 120);
    EXPECT_EQ(preview["sheet_names"], Json({"Sheet1", "Sheet2"}));
    // The preview's cut does not carry over: the sheet command answers with all 120 rows.
    auto all = sheet(preview["token"].get<std::string>(), "Sheet1");
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(Json::parse(*all)["rows"].size(), 120u);
}

TEST_F(XlsxImportTest, ConcurrentLoadsAndReadsLeaveOneWorkbookAndAnswerAlike) {
    // Several loads at once: all succeed, and the slot ends with exactly one of their tokens.
    const auto bytes = fixture_bytes("sample.xlsx");
    auto loads = std::make_shared<dispatch::testing::AnswerRecorder>();
    constexpr std::size_t load_count = 6;
    for (std::size_t i = 0; i < load_count; ++i)
        ASSERT_TRUE(dispatcher_->invoke_handler({"parse_xlsx_workbook", raw(bytes), loads->responder()}));
    // The tokens are tried only once all loads have finished; before that, a later load could
    // still replace a workbook whose token had just been accepted, and the count could exceed one.
    ASSERT_TRUE(loads->wait_for(load_count));
    std::size_t accepted = 0;
    for (const auto &answer : loads->answers()) {
        ASSERT_TRUE(answer.ok()) << answer.message();
        // Asking for a sheet leaves the workbook in the slot, so these checks do not disturb each
        // other.
        accepted += sheet(Json::parse(*answer)["token"].get<std::string>(), "Offset").ok() ? 1 : 0;
    }
    EXPECT_EQ(accepted, 1u);

    // Two requests for the kept first sheet at once: one takes it, the other reads the bytes again.
    const auto token = load(bytes)["token"].get<std::string>();
    auto reads = std::make_shared<dispatch::testing::AnswerRecorder>();
    const auto request = Json{{"token", token}, {"sheetName", "Data"}};
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(
            dispatcher_->invoke_handler({"parse_xlsx_sheet", records::CommandPayload{request}, reads->responder()}));
    ASSERT_TRUE(reads->wait_for(2));
    const auto answers = reads->answers();
    ASSERT_TRUE(answers[0].ok() && answers[1].ok());
    // Which request took the kept sheet is not known, so the test compares only the answers, which
    // must be identical.
    EXPECT_EQ(*answers[0], *answers[1]);
}

TEST_F(XlsxImportTest, WorkbooksReadAtOnceStayWithinTheBoundOfTwo) {
    // Each load holds up to the bound of one workbook: eight at once held eight times as much.
    const auto bytes = numbers_workbook(400'000);
    std::size_t alone = 0;
    {
        // Measures one load by itself as the yardstick, so that the bound below does not depend on
        // the machine or on how large a parsed sheet is.
        morvex::testing::HeapGrowth growth;
        load(bytes);
        alone = growth.peak();
    }
    // The thread sanitizer's allocator is not glibc's, so mallinfo2 sees none of its heap.
    if (alone == 0) GTEST_SKIP() << "this build cannot measure the heap";
    // The eight copies of the file are made before measuring begins, so that the growth counts
    // what the loads build.
    std::vector<records::CommandPayload> payloads(8, raw(bytes));
    std::size_t together = 0;
    {
        morvex::testing::HeapGrowth growth;
        auto loads = start_loads(std::move(payloads));
        ASSERT_TRUE(loads->wait_for(8));
        // The peak is read after all eight have answered, so it covers the whole queue.
        together = growth.peak();
        for (const auto &answer : loads->answers()) EXPECT_TRUE(answer.ok()) << answer.message();
    }
    std::printf("heap growth of one load: %zu MiB, of eight at once: %zu MiB\n", alone >> 20, together >> 20);
    // Two reading, the slot's last sheet, and what the others' answers hold meanwhile.
    EXPECT_LT(together, 4 * alone);
}

TEST_F(XlsxImportSmallPoolTest, LoadsWaitingForTheirTurnLeaveThePoolForBlockingWorkToOthers) {
    // Each waiting load held a thread of the pool for blocking work: with all its threads taken, a
    // one-row export to a file waited until most of the queue had been read. Each held a copy of
    // its file too.
    const auto bytes = numbers_workbook(200'000, 16u << 20);
    constexpr std::size_t loads_at_once = 24;
    // As above, the payloads exist before measuring starts; 24 files of 16 MiB are 384 MiB that
    // would otherwise drown the result.
    std::vector<records::CommandPayload> payloads(loads_at_once, raw(bytes));
    morvex::testing::HeapGrowth growth;
    auto loads = start_loads(std::move(payloads));

    const morvex::testing::TempDir scratch;
    const auto target = scratch / "one row.csv";
    const Json request{{"columns", {"id"}}, {"rows", {{1}}}, {"format", "csv"}, {"table_name", nullptr}};
    const auto started = std::chrono::steady_clock::now();
    // The export also needs a thread of the blocking pool. It is sent while the loads are queued,
    // so its time shows whether waiting loads hold on to threads.
    const auto exported = call("export_query_result_to_file", Json{{"request", request}, {"filePath", target}}.dump());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(text(exported), "ok: null");
    // The file is checked as well as the answer, so a quick reply that wrote nothing would not
    // pass.
    EXPECT_EQ(morvex::testing::read_bytes(target), "id\n1\n");
    // Far above the milliseconds the export takes alone, far below the seconds the queue takes.
    EXPECT_LT(took, std::chrono::seconds(5));

    // The loads must finish before the peak is taken, and their answers show that queueing made
    // none of them fail.
    ASSERT_TRUE(loads->wait_for(loads_at_once));
    for (const auto &answer : loads->answers()) EXPECT_TRUE(answer.ok()) << answer.message();
    const auto grown = growth.peak();
    std::printf("heap growth of %zu loads of %zu MiB: %zu MiB\n", loads_at_once, bytes.size() >> 20, grown >> 20);
    // Two reads' copies and what they build, and the slot's last workbook, not a copy per load.
    EXPECT_LT(grown, 8 * bytes.size());
}

// A workbook whose first sheet reads and whose second holds `second`; `drop` names a part to leave out.
std::string second_sheet_workbook(const std::string &second, const std::string &drop = "") {
    XlsxParts parts;
    // The first sheet has to be readable because loading reads it for the preview; a broken second
    // sheet then shows up only when it is asked for.
    parts.sheets = {worksheet(R"(<row r="1"><c r="A1"><v>1</v></c></row>)"), second};
    auto entries = xlsx_entries(parts);
    // Only the part goes; the workbook still lists the sheet and its relationship. That is what
    // separates a sheet with a missing part from a name the workbook lacks.
    std::erase_if(entries, [&](const ZipEntry &entry) { return entry.name == drop; });
    return make_zip(entries);
}

TEST_F(XlsxImportTest, SaysNotFoundOnlyForASheetTheWorkbookLacks) {
    struct Case {
        const char *label;
        std::string bytes;
        const char *sheet;
        const char *failure;
    };
    // Two messages are told apart: "not found" for a name that is not in the list, "Could not
    // read" for a listed sheet that fails. XFD is column 16384, so two cells in opposite corners
    // span 1048576 * 16384 places, far over the 4194304 allowed. Both .ods sheets share
    // content.xml, yet the bad number in T does not stop S from loading.
    const Case cases[] = {
        {"a sheet name the workbook lacks", second_sheet_workbook(worksheet("")), "Sheet3",
         "Sheet 'Sheet3' not found: The workbook has no sheet of that name"},
        {"an .ods sheet name the workbook lacks",
         make_zip(ods_entries(R"(<table:table table:name="S"/><table:table table:name="T"/>)")), "U",
         "Sheet 'U' not found: The workbook has no sheet of that name"},
        {"a sheet whose part the package lacks", second_sheet_workbook(worksheet(""), "xl/worksheets/sheet2.xml"),
         "Sheet2", "Could not read sheet 'Sheet2': The sheet's part is missing from the workbook"},
        {"a sheet whose XML is cut", second_sheet_workbook("<worksheet><sheetData><row>"), "Sheet2",
         "Could not read sheet 'Sheet2': xl/worksheets/sheet2.xml: no element found at line 1"},
        {"a sheet too large to hold",
         second_sheet_workbook(worksheet(
             R"(<row r="1"><c r="A1"><v>1</v></c></row><row r="1048576"><c r="XFD1048576"><v>2</v></c></row>)")),
         "Sheet2",
         "Could not read sheet 'Sheet2': Sheet is too large: 1048576 rows by 16384 columns is more than 4194304 "
         "cells"},
        {"a cell beyond the last column", second_sheet_workbook(worksheet(R"(<row r="1"><c r="ZZZZZZZ1"/></row>)")),
         "Sheet2", "Could not read sheet 'Sheet2': xl/worksheets/sheet2.xml: Invalid cell reference 'ZZZZZZZ1'"},
        {"a shared string that does not exist",
         second_sheet_workbook(worksheet(R"(<row r="1"><c r="A1" t="s"><v>3</v></c></row>)")), "Sheet2",
         "Could not read sheet 'Sheet2': xl/worksheets/sheet2.xml: Shared string '3' does not exist"},
        {"an .ods cell whose number is not one",
         make_zip(ods_entries(
             R"(<table:table table:name="S"/><table:table table:name="T"><table:table-row>)"
             R"(<table:table-cell office:value-type="float" office:value="x"/></table:table-row></table:table>)")),
         "T", "Could not read sheet 'T': content.xml: Invalid number 'x'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The load has to succeed in each case, which shows that the failure belongs to the sheet
        // and not to the workbook.
        const auto token = load(c.bytes)["token"].get<std::string>();
        EXPECT_EQ(text(sheet(token, c.sheet)), std::string("error: ") + c.failure);
    }
}

TEST_F(XlsxImportTest, FailsTheLoadWhenTheFirstSheetCannotBeRead) {
    // Left as it is, the list of sheets is empty: the package is well formed but has nothing to
    // preview.
    XlsxParts no_sheets;
    EXPECT_EQ(text(call("parse_xlsx_workbook", raw(make_zip(xlsx_entries(no_sheets))))),
              "error: Workbook has no sheets");

    XlsxParts broken_first;
    // The second sheet is sound, but the load does not fall back to it: with no preview of the
    // first sheet, the whole load fails.
    broken_first.sheets = {"<worksheet><sheetData><row>", worksheet("")};
    EXPECT_EQ(text(call("parse_xlsx_workbook", raw(make_zip(xlsx_entries(broken_first))))),
              "error: Could not read sheet 'Sheet1': xl/worksheets/sheet1.xml: no element found at line 1");
}

}  // namespace
}  // namespace morvex::commands::testing

// The workbook import over the real bridge: the file's raw bytes as the whole request body, then a
// sheet read by the token the load answered, as the import dialog does it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "host_process.hpp"
#include "http_client.hpp"

namespace morvex::test_host::blackbox {
namespace {

namespace http = boost::beast::http;
using nlohmann::json;

// Uploads a workbook, reads one of its sheets by token and checks that an empty upload is refused.
// The helper opens the fixture in binary mode so that its bytes arrive unchanged, and all four
// requests go to one host, because the token comes from the first load.
std::string sample_workbook() {
    std::ifstream file(std::string(MORVEX_WORKBOOK_FIXTURES) + "/sample.xlsx", std::ios::binary);
    EXPECT_TRUE(file);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(WorkbookImportOverTheBridge, LoadsRawBytesAndReadsSheetsByToken) {
    HostProcess host;
    // The content type marks the body as raw bytes; the sheet requests send JSON.
    const auto loaded = send_once(host.port(),
                                  ipc_request("parse_xlsx_workbook", sample_workbook(), "application/octet-stream"));
    ASSERT_EQ(loaded.result(), http::status::ok) << loaded.body();
    const auto preview = json::parse(loaded.body());
    EXPECT_EQ(preview["sheet_names"], json({"Data", "Offset", "Blank"}));
    EXPECT_EQ(preview["sheet"]["preview_rows"][0][0], "alpha");

    // Kept as text because the same request is sent again after the failed load.
    const auto request = json{{"token", preview["token"]}, {"sheetName", "Offset"}}.dump();
    const auto offset = send_once(host.port(), ipc_request("parse_xlsx_sheet", request));
    ASSERT_EQ(offset.result(), http::status::ok) << offset.body();
    // Each inner pair starts with a number, so the JSON library keeps it as an array.
    EXPECT_EQ(json::parse(offset.body())["rows"], json({{1, "one"}, {2, "two"}}));

    const auto empty = send_once(host.port(), ipc_request("parse_xlsx_workbook", "", "application/octet-stream"));
    EXPECT_EQ(empty.result(), http::status::bad_request);
    EXPECT_EQ(empty.body(), "Could not open workbook: Cannot detect file format");
    EXPECT_EQ(send_once(host.port(), ipc_request("parse_xlsx_sheet", request)).result(), http::status::ok)
        << "a failed load leaves the workbook loaded";
}

}  // namespace
}  // namespace morvex::test_host::blackbox

// An import request through the bridge's payload reading: its rows are kept as text, read back a
// slice at a time to what the whole document held (numbers beyond 64 bits kept whole), while a body
// of any other form, a malformed one or one whose names hold escapes included, is read and refused
// exactly as before.
#include <gtest/gtest.h>

#include <string>

#include "dispatch/bridge_protocol.hpp"
#include "records/import_export_requests.hpp"
#include "records/json_write.hpp"

namespace morvex::dispatch {
namespace {

using records::Json;

constexpr const char *import_body =
    R"({"request":{"connection_id":"c1","database":"d","schema":"s","table":"t","columns":["a","b"],)"
    R"("rows":[ ["x,\"]y", null] , [18446744073709551616, 1.5, true, {"k":[1]}],[] ]}})";

records::ImportDataRequest read_request(const records::CommandPayload &payload) {
    auto request = records::from_command<records::ImportDataRequest>("import_data", "request", payload);
    EXPECT_TRUE(request) << request.message();
    return request ? std::move(request).value() : records::ImportDataRequest{};
}

TEST(BridgeImportPayload, RowsStayTextAndReadBackAsTheWholeDocument) {
    auto payload = payload_from_body(json_content_type, import_body, "import_data");
    ASSERT_TRUE(payload) << payload.message();
    ASSERT_TRUE(payload->deferred_rows.has_value());
    EXPECT_EQ(payload->arguments()->at("request").at("rows"), Json::array()) << "the document holds no rows";

    const auto request = read_request(*payload);
    EXPECT_EQ(request.columns, (std::vector<std::string>{"a", "b"}));
    ASSERT_EQ(request.rows.size(), 3u);
    auto whole = payload_from_body(json_content_type, import_body, "another_command");
    ASSERT_TRUE(whole && !whole->deferred_rows);
    const auto expected = read_request(*whole);
    EXPECT_EQ(request, expected);
    EXPECT_EQ(request.rows.slice(1, 5), expected.rows.slice(1, 2));
    EXPECT_EQ(records::to_json_text(request.rows.slice(1, 1).front()), R"([18446744073709551616,1.5,true,{"k":[1]}])");
    EXPECT_TRUE(request.rows.slice(3, 1).empty());
}

TEST(BridgeImportPayload, OtherFormsAreReadAsBefore) {
    struct Case {
        const char *label;
        const char *body;
    };
    const Case cases[] = {
        {"malformed rows", R"({"request":{"rows":[[1],[2}})"},
        {"a row that is no array",
         R"({"request":{"connection_id":"c","database":"d","schema":"s","table":"t","columns":[],"rows":[[1],2]}})"},
        {"rows that are no array",
         R"({"request":{"connection_id":"c","database":"d","schema":"s","table":"t","columns":[],"rows":{}}})"},
        {"no request", R"({"other":{"rows":[[1]]}})"},
        {"text after the document", R"({"request":{"rows":[[1]]}} x)"},
        {"request is no object", R"({"request":[1]})"},
        {"a trailing comma in the rows",
         R"({"request":{"connection_id":"c","database":"d","schema":"s","table":"t","columns":["a"],"rows":[[7],]}})"},
        // Names with escapes that decode to the names the rows are found by: the parser keeps the
        // last of each, so the rows and the request must come from the same one.
        {"a second request named with an escape",
         R"({"request":{"connection_id":"c","database":"d","schema":"s","table":"first","columns":["a"],"rows":[[50]]},)"
         R"("r\u0065quest":{"connection_id":"c","database":"d","schema":"s","table":"second","columns":["a"],"rows":[[51]]}})"},
        {"second rows named with an escape",
         R"({"request":{"connection_id":"c","database":"d","schema":"s","table":"t","columns":["a"],"rows":[[32]],"r\u006fws":[[33]]}})"},
    };
    for (const auto &c : cases) {
        auto kept = payload_from_body(json_content_type, c.body, "import_data");
        auto whole = payload_from_body(json_content_type, c.body, "another_command");
        ASSERT_EQ(static_cast<bool>(kept), static_cast<bool>(whole)) << c.label;
        if (!kept) {
            EXPECT_EQ(kept.message(), whole.message()) << c.label;
            continue;
        }
        EXPECT_FALSE(kept->deferred_rows.has_value()) << c.label;
        auto kept_request = records::from_command<records::ImportDataRequest>("import_data", "request", *kept);
        auto whole_request = records::from_command<records::ImportDataRequest>("import_data", "request", *whole);
        EXPECT_EQ(kept_request ? records::to_json_text(kept_request->rows.slice(0, 9)) + kept_request->table
                               : kept_request.message(),
                  whole_request ? records::to_json_text(whole_request->rows.slice(0, 9)) + whole_request->table
                                : whole_request.message())
            << c.label;
    }
}

}  // namespace
}  // namespace morvex::dispatch

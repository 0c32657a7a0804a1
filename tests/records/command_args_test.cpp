// Reading named arguments of a command call: lookup, absence, bytes payloads and the wrapper text.
#include <gtest/gtest.h>

#include "records/command_args.hpp"
#include "test_records.hpp"

namespace morvex::records::testing {
namespace {

// Checks how a command's named argument is taken from its payload and turned into a typed value or
// a wrapped refusal. This helper builds the JSON kind of payload; the tests for raw bytes
// construct CommandPayload directly. Most tables pass through outcome, which reduces a result to
// text, and ValuesAndNotGiven then looks at the values themselves. File payloads take a separate
// path through bytes_from_payload, with a wrapper text of its own.
CommandPayload json_payload(const char *text) { return CommandPayload{Json::parse(text)}; }

// T selects the reader, and reducing the result to text lets strings, ports, flags and records
// share one table layout. The value is dropped, so "ok" says that reading succeeded, not what was
// read.
template <class T>
std::string outcome(std::string_view command, std::string_view key, const CommandPayload &payload) {
    auto result = from_command<T>(command, key, payload);
    return result ? "ok" : result.message();
}

TEST(CommandArguments, RefusalsAreWrapped) {
    struct Case {
        const char *label;
        const char *payload;
        const char *outcome;
    };
    // A refusal has two parts: a wrapper naming the argument and the command, then the cause. An
    // absent key and a null value have different causes, the first a missing required key, the
    // second a type error. An array payload has no named keys, so it is refused in the same words
    // as an absent key.
    const Case text_cases[] = {
        {"present", R"({"connectionId":"c"})", "ok"},
        {"empty string accepted", R"({"connectionId":""})", "ok"},
        {"absent", R"({"database":"d"})",
         "invalid args `connectionId` for command `list_tables`: command list_tables missing required key connectionId"},
        {"snake_case name is not the argument", R"({"connection_id":"c"})",
         "invalid args `connectionId` for command `list_tables`: command list_tables missing required key connectionId"},
        {"null", R"({"connectionId":null})",
         "invalid args `connectionId` for command `list_tables`: invalid type: null, expected a string"},
        {"payload not an object", R"(["c"])",
         "invalid args `connectionId` for command `list_tables`: command list_tables missing required key connectionId"},
    };
    for (const auto &c : text_cases) {
        EXPECT_EQ(outcome<std::string>("list_tables", "connectionId", json_payload(c.payload)), c.outcome) << c.label;
    }

    // A u16 ends at 65535, so 70000 is the right kind of value but out of range. 22.0 is refused
    // for its kind, even though it is a whole number.
    const Case port_cases[] = {
        {"in range", R"({"port":22})", "ok"},
        {"out of range", R"({"port":70000})",
         "invalid args `port` for command `forget_known_host`: invalid value: integer `70000`, expected u16"},
        {"whole float", R"({"port":22.0})",
         "invalid args `port` for command `forget_known_host`: invalid type: floating point `22.0`, expected u16"},
    };
    for (const auto &c : port_cases) {
        EXPECT_EQ(outcome<std::uint16_t>("forget_known_host", "port", json_payload(c.payload)), c.outcome) << c.label;
    }

    // An optional target turns an absent key and a null into success, but it does not hide a wrong
    // type: "yes" is still refused.
    const Case flag_cases[] = {
        {"absent is not given", R"({})", "ok"},
        {"null is not given", R"({"allKeys":null})", "ok"},
        {"string refused", R"({"allKeys":"yes"})",
         "invalid args `allKeys` for command `forget_known_host`: invalid type: string \"yes\", expected a boolean"},
    };
    for (const auto &c : flag_cases) {
        EXPECT_EQ(outcome<std::optional<bool>>("forget_known_host", "allKeys", json_payload(c.payload)), c.outcome)
            << c.label;
    }

    // Here the cause after the wrapper comes from reading the record. Query also accepts an array,
    // whose three texts stand for connection_id, database and sql.
    const Case record_cases[] = {
        {"record null", R"({"request":null})",
         "invalid args `request` for command `execute_query`: invalid type: null, expected struct Query"},
        {"record missing field", R"({"request":{"connection_id":"c","database":"d"}})",
         "invalid args `request` for command `execute_query`: missing field `sql`"},
        {"record as array", R"({"request":["c","d","s"]})", "ok"},
    };
    for (const auto &c : record_cases) {
        EXPECT_EQ(outcome<Query>("execute_query", "request", json_payload(c.payload)), c.outcome) << c.label;
    }
}

TEST(CommandArguments, ValuesAndNotGiven) {
    // Two layers are in play: the result says whether reading worked, and the optional inside it
    // says whether the flag was given. ASSERT_TRUE checks the outer layer before it is
    // dereferenced. Comparing the inner one with true also fails if it is empty, since an empty
    // optional equals no value.
    auto flag = from_command<std::optional<bool>>("forget_known_host", "allKeys", json_payload(R"({"allKeys":true})"));
    ASSERT_TRUE(flag);
    EXPECT_EQ(*flag, true);
    // The payload has some other key, so this is a successful read that yields nullopt, not a
    // refusal.
    auto absent = from_command<std::optional<bool>>("forget_known_host", "allKeys", json_payload(R"({"x":1})"));
    ASSERT_TRUE(absent);
    EXPECT_EQ(*absent, std::nullopt);
    auto query = from_command<Query>(
        "execute_query", "request",
        json_payload(R"({"request":{"connection_id":"c","database":"d","sql":"select 1"}})"));
    ASSERT_TRUE(query);
    EXPECT_EQ(query->sql, "select 1");
}

TEST(CommandArguments, BytesPayloadRefusedForEveryKind) {
    // Raw bytes cannot hold named arguments. Even an optional flag is refused here, so a call of
    // the wrong kind is not mistaken for one that left the flag out.
    const CommandPayload bytes{std::vector<std::uint8_t>{1, 2, 3}};
    const std::string expected_prefix = "invalid args `allKeys` for command `forget_known_host`: ";
    const std::string detail =
        "command forget_known_host expected a value for key allKeys but the IPC call used a bytes payload";
    EXPECT_EQ(outcome<std::optional<bool>>("forget_known_host", "allKeys", bytes), expected_prefix + detail);
    EXPECT_EQ(outcome<Query>("execute_query", "request", bytes),
              "invalid args `request` for command `execute_query`: command execute_query expected a value for key "
              "request but the IPC call used a bytes payload");
}

}  // namespace
}  // namespace morvex::records::testing

namespace morvex::records::testing {
namespace {

TEST(CommandArguments, FileBytesPayload) {
    // The payload is a built CommandPayload, not JSON text as in the earlier tables, because the
    // raw bytes case has no JSON form.
    struct Case {
        const char *label;
        CommandPayload payload;
        const char *outcome;  // "ok:<size>" or the refusal
    };
    // Bytes arrive raw, as a top-level array, or as an array under the key "bytes". An object
    // without that key and a bare string both count as null, which is why "PK" alone is refused as
    // null, whereas "PK" under the key is refused as a string. An empty array is valid and gives
    // size 0.
    const Case cases[] = {
        {"raw bytes", CommandPayload{std::vector<std::uint8_t>{80, 75, 3}}, "ok:3"},
        {"array of byte values", CommandPayload{Json::parse("[80,75,3,4]")}, "ok:4"},
        {"bytes key", CommandPayload{Json::parse(R"({"bytes":[0,255]})")}, "ok:2"},
        {"empty array", CommandPayload{Json::parse("[]")}, "ok:0"},
        {"absent key reads as null", CommandPayload{Json::parse(R"({"data":[1]})")},
         "Invalid workbook payload: invalid type: null, expected a sequence"},
        {"byte out of range", CommandPayload{Json::parse("[1,256]")},
         "Invalid workbook payload: invalid value: integer `256`, expected u8"},
        {"negative byte", CommandPayload{Json::parse(R"({"bytes":[-1]})")},
         "Invalid workbook payload: invalid value: integer `-1`, expected u8"},
        {"string", CommandPayload{Json::parse(R"("PK")")},
         "Invalid workbook payload: invalid type: null, expected a sequence"},
        {"bytes key holds text", CommandPayload{Json::parse(R"({"bytes":"PK"})")},
         "Invalid workbook payload: invalid type: string \"PK\", expected a sequence"},
    };
    for (const auto &c : cases) {
        auto bytes = bytes_from_payload(c.payload);
        // Success shows just the size, so [80,75,3,4] becomes "ok:4". The contents are compared
        // separately below.
        EXPECT_EQ(bytes ? "ok:" + std::to_string(bytes->size()) : bytes.message(), c.outcome) << c.label;
    }
    // 0 and 255 are the ends of the byte range, and 128 is the first value a signed byte cannot
    // hold. The leading 0 also shows that a zero byte does not end the data.
    auto kept = bytes_from_payload(CommandPayload{Json::parse("[0,128,255]")});
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, (std::vector<std::uint8_t>{0, 128, 255}));
}

}  // namespace
}  // namespace morvex::records::testing

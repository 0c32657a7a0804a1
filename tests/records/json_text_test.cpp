// Parsing outside JSON text: nesting cap, positions without excerpts, and what parses.
#include <gtest/gtest.h>

#include "records/json_text.hpp"

namespace morvex::records {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonText, ParsesOrRefusesWithPositionOnly) {
    struct Case {
        const char *label;
        std::string text;
        const char *outcome;
    };
    const Case cases[] = {
        {"object", R"({"a":[1,2.5,"x"]})", "ok"},
        {"depth at the cap", nested(max_json_depth), "ok"},
        {"depth beyond the cap", nested(max_json_depth + 1), "invalid JSON: nested deeper than 128 levels"},
        {"very deep", nested(100000), "invalid JSON: nested deeper than 128 levels"},
        {"brackets inside strings do not count", "[\"" + std::string(500, '[') + "\\\"\"]", "ok"},
        {"truncated", "{\"password\":\"hunter2\"", "invalid JSON at line 1 column 22"},
        {"bad token on line 2", "{\n  \"password\": hunter2}", "invalid JSON at line 2 column 15"},
        {"empty", "", "invalid JSON at line 1 column 1"},
        {"number beyond double", "[1,3.5e999]", "invalid JSON: a number is out of range"},
        {"trailing text", "{} x", "invalid JSON at line 1 column 4"},
    };
    for (const auto &c : cases) {
        auto parsed = parse_json_text(c.text);
        EXPECT_EQ(parsed ? "ok" : parsed.message(), c.outcome) << c.label;
    }
}

TEST(JsonText, DuplicateKeysKeepTheLastAndKeysSortByBytes) {
    auto parsed = parse_json_text(R"({"b":1,"_":2,"B":3,"a":4,"b":5})");
    ASSERT_TRUE(parsed);
    std::string keys;
    for (const auto &entry : parsed->get_ref<const Json::object_t &>()) keys += entry.first;
    EXPECT_EQ(keys, "B_ab");
    EXPECT_EQ((*parsed)["b"], 5);
}

}  // namespace
}  // namespace morvex::records

// Table-driven reading checks shared by the record suites: a case is a JSON text, or edits of a
// valid record's JSON, with "ok" or the exact refusal text the reader must give.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_read.hpp"

namespace morvex::records::testing {

struct ReadCase {
    const char *label;
    const char *json;
    const char *outcome;  // "ok" or the exact refusal text
};

template <class T>
std::string read_outcome(const Json &json) {
    auto result = decode<T>(json);
    return result ? "ok" : result.message();
}

template <class T>
void expect_outcomes(std::initializer_list<ReadCase> cases) {
    for (const auto &c : cases) EXPECT_EQ(read_outcome<T>(Json::parse(c.json)), c.outcome) << c.label << ": " << c.json;
}

// Starts from a valid object, sets the keys of `set` (null included) and removes the keys of `drop`.
struct EditCase {
    const char *label;
    const char *set;
    std::vector<std::string> drop;
    const char *outcome;
};

inline Json edited(const char *base, const char *set, const std::vector<std::string> &drop = {}) {
    Json json = Json::parse(base);
    json.update(Json::parse(set));
    for (const auto &key : drop) json.erase(key);
    return json;
}

template <class T>
void expect_edit_outcomes(const char *base, std::initializer_list<EditCase> cases) {
    for (const auto &c : cases) {
        const Json json = edited(base, c.set, c.drop);
        EXPECT_EQ(read_outcome<T>(json), c.outcome) << c.label << ": " << json.dump();
    }
}

// Reads a JSON value the reader must accept; a refusal fails the test with its text.
template <class T>
T decode_ok(const Json &json) {
    auto result = decode<T>(json);
    EXPECT_TRUE(result) << json.dump() << " -> " << (result ? "" : result.message());
    return result ? *result : T{};
}

template <class T>
T read_ok(std::string_view json_text) {
    return decode_ok<T>(Json::parse(json_text));
}

}  // namespace morvex::records::testing

// Import rows kept as the request's JSON text: a text is taken exactly when each of its rows parses
// as one whole array would, with the same refusal, and its slices hold what parsing each row
// on its own holds.
#include <gtest/gtest.h>

#include "records/import_rows.hpp"
#include "records/json_text.hpp"

namespace morvex::records {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ImportRows, RowTextIsTakenExactlyWhenItParsesAndSlicesAsTheWholeDoes) {
    struct Case {
        const char *label;
        std::string rows;
        const char *outcome;
    };
    const Case cases[] = {
        {"texts, nulls, unicode", R"([["a", null, "Zürich \u00fc \ud83d\ude00"], [1, true]])", "ok"},
        {"numbers no double holds", R"([[18446744073709551615, -9223372036854775808, 12345678901234567890123.5]])",
         "ok"},
        {"empty rows and nested values", R"([[], [{"a": [1, {"b": null}]}, [[]]]])", "ok"},
        {"a row at the nesting cap", "[" + nested(max_json_depth) + "]", "ok"},
        {"a row beyond the nesting cap", "[" + nested(max_json_depth + 1) + "]",
         "invalid JSON: nested deeper than 128 levels"},
        {"a number beyond double", R"([[1], [3.5e999]])", "invalid JSON: a number is out of range"},
        {"a bad escape", R"([["ok"], ["a\qb"]])", "invalid JSON at line 1 column 5"},
        {"a row that is no array", R"([[1], {"a": 1}])", "a row is not an array"},
        {"a row that is a text", R"([[1], "x"])", "a row is not an array"},
        {"a bad token", R"([[1], [tru]])", "invalid JSON at line 1 column 5"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        auto kept = ImportRows::from_array_text(c.rows);
        EXPECT_EQ(kept ? std::string("ok") : kept.message(), c.outcome);
        if (!kept) continue;
        // Each row parsed on its own as a whole payload would be (the whole array is one level deeper).
        std::vector<ImportRows::Row> rows;
        for (std::size_t r = 0; r < kept->size(); ++r) {
            auto row = parse_json_text(*kept->row_text(r), LongNumbers::kept_whole);
            ASSERT_TRUE(row.ok()) << row.message();
            rows.emplace_back(row->get_ref<Json::array_t &>());
        }
        EXPECT_EQ(kept->slice(0, kept->size()), rows);
    }
}

// Rows of texts and nulls are read by a shortcut; whatever a row holds, its verdict is the full
// reading's own: each row here taken alone, as that reading takes it.
TEST(ImportRows, RowsOfTextsAndNullsAreJudgedAsTheFullReadingJudgesThem) {
    const std::string rows[] = {
        R"(["a", null, "", " \" \\ \/ \b \f \n \r \t"])",
        R"([ "x" , null ])",
        "[\"\t\r\n\"]",
        "[\"a\tb\"]",  // a raw tab inside a text
        "[\"a\x7f\"]",
        "[\"\xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf\"]",
        "[\"\xc0\xaf\"]",          // overlong
        "[\"\xe0\x80\xaf\"]",      // overlong of three bytes
        "[\"\xed\xa0\x80\"]",      // a surrogate in UTF-8
        "[\"\xf4\x90\x80\x80\"]",  // past U+10FFFF
        "[\"\xc3\"]",              // cut short
        "[\"\xff\"]",
        R"(["\ud83d\ude00", "\u00FC", "\u0000"])",
        R"(["\ud83d"])",        // a high half alone
        R"(["\ud83d\u0041"])",  // a high half before no low one
        R"(["\ude00"])",        // a low half alone
        R"(["\u12G4"])",
        R"(["\x"])",
        R"([nul])",
        R"([null1])",
        R"(["a",])",
        R"([,"a"])",
        R"(["a" "b"])",
        R"([])",
        R"([ ])",
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row);
        auto alone = parse_json_text(row, LongNumbers::kept_whole);
        const std::string verdict = !alone ? alone.message() : alone->is_array() ? "ok" : "a row is not an array";
        auto kept = ImportRows::from_array_text("[" + row + "]");
        EXPECT_EQ(kept ? std::string("ok") : kept.message(), verdict);
    }
}

}  // namespace
}  // namespace morvex::records

// Result rows: the cell-value rules give the same answer bytes as the JSON cells the drivers built
// before, rows keep their width, texts survive growth, moves and copies, and the JSON views and
// comparisons mean what nlohmann's own documents mean.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "records/json_write.hpp"
#include "records/result_rows.hpp"
#include "util/json_numbers.hpp"

namespace morvex::records {
namespace {

constexpr std::int64_t max_safe = 9007199254740991;

// The JSON cells as drivers built them before ResultRows: numbers beyond the safe range as their
// digits, non-finite floats through the shared float helpers, everything else as it is.
Json reference_integer(std::int64_t value) {
    if (value >= -max_safe && value <= max_safe) return value;
    return std::to_string(value);
}
Json reference_unsigned(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(max_safe)) return value;
    return std::to_string(value);
}

// The answer text of rows of JSON cells, as QueryResult wrote them before.
std::string reference_text(const std::vector<std::vector<Json>> &rows) { return to_json_text(rows); }
std::string text_of(const ResultRows &rows) { return to_json_text(rows); }

std::string every_escape() {
    std::string text = "\"\\/\b\f\n\r\t";
    for (char c = 0; c < 0x20; ++c) text.push_back(c);
    return text + "\x7f" + "Zoë 名前 😀";
}

TEST(ResultRows, CellRulesWriteTheBytesOfTheJsonCellsBeforeThem) {
    constexpr auto int64_min = std::numeric_limits<std::int64_t>::min();
    constexpr auto int64_max = std::numeric_limits<std::int64_t>::max();
    constexpr auto uint64_max = std::numeric_limits<std::uint64_t>::max();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const std::string invalid_utf8 = "a\xff"
                                     "b\xc3"
                                     "c\xed\xa0\x80";
    struct Case {
        const char *label;
        std::function<void(ResultRows &)> append;
        Json before;
    };
    const Case cases[] = {
        {"largest safe integer", [](auto &r) { r.append_integer(max_safe); }, reference_integer(max_safe)},
        {"smallest safe integer", [](auto &r) { r.append_integer(-max_safe); }, reference_integer(-max_safe)},
        {"2^53", [](auto &r) { r.append_integer(max_safe + 1); }, reference_integer(max_safe + 1)},
        {"-2^53", [](auto &r) { r.append_integer(-max_safe - 1); }, reference_integer(-max_safe - 1)},
        {"int64 min", [](auto &r) { r.append_integer(int64_min); }, reference_integer(int64_min)},
        {"int64 max", [](auto &r) { r.append_integer(int64_max); }, reference_integer(int64_max)},
        {"unsigned safe", [](auto &r) { r.append_unsigned(max_safe); }, reference_unsigned(max_safe)},
        {"unsigned 2^53", [](auto &r) { r.append_unsigned(max_safe + 1); }, reference_unsigned(max_safe + 1)},
        {"uint64 max", [](auto &r) { r.append_unsigned(uint64_max); }, reference_unsigned(uint64_max)},
        {"zero", [](auto &r) { r.append_integer(0); }, reference_integer(0)},
        {"real", [](auto &r) { r.append_real(1234.56); }, util::f64_to_json(1234.56)},
        {"negative zero", [](auto &r) { r.append_real(-0.0); }, util::f64_to_json(-0.0)},
        {"1e21", [](auto &r) { r.append_real(1e21); }, util::f64_to_json(1e21)},
        {"smallest subnormal", [](auto &r) { r.append_real(5e-324); }, util::f64_to_json(5e-324)},
        {"whole real", [](auto &r) { r.append_real(3.0); }, util::f64_to_json(3.0)},
        {"NaN", [](auto &r) { r.append_real(std::nan("")); }, util::f64_to_json(std::nan(""))},
        {"infinity", [](auto &r) { r.append_real(inf); }, util::f64_to_json(inf)},
        {"negative infinity", [](auto &r) { r.append_real(-inf); }, util::f64_to_json(-inf)},
        {"float32 0.1", [](auto &r) { r.append_float(0.1f); }, util::f32_to_json(0.1f)},
        {"float32 largest", [](auto &r) { r.append_float(3.4028235e38f); }, util::f32_to_json(3.4028235e38f)},
        {"float32 infinity", [](auto &r) { r.append_float(-std::numeric_limits<float>::infinity()); },
         util::f32_to_json(-std::numeric_limits<float>::infinity())},
        {"float32 NaN", [](auto &r) { r.append_float(std::nanf("")); }, util::f32_to_json(std::nanf(""))},
        {"true", [](auto &r) { r.append_boolean(true); }, true},
        {"false", [](auto &r) { r.append_boolean(false); }, false},
        {"null", [](auto &r) { r.append_null(); }, nullptr},
        {"empty text", [](auto &r) { r.append_text(""); }, ""},
        {"every escape", [](auto &r) { r.append_text(every_escape()); }, every_escape()},
        {"NUL inside", [](auto &r) { r.append_text(std::string("a\0b", 3)); }, std::string("a\0b", 3)},
        {"invalid UTF-8 text", [&](auto &r) { r.append_text(invalid_utf8); }, invalid_utf8},
        {"blob literal in place", [](auto &r) { std::memcpy(r.append_text_in_place(7), "X'00ff'", 7); }, "X'00ff'"},
        {"empty text in place", [](auto &r) { r.append_text_in_place(0); }, ""},
        {"long text", [](auto &r) { r.append_text(std::string(70'000, 'x')); }, std::string(70'000, 'x')},
        {"nested document", [](auto &r) { r.append_json(R"({"a":[1,"x"],"b":null})"); },
         Json::parse(R"({"a":[1,"x"],"b":null})")},
    };
    for (const auto &c : cases) {
        ResultRows rows(1);
        c.append(rows);
        rows.end_row();
        EXPECT_EQ(text_of(rows), reference_text({{c.before}})) << c.label;
    }
}

TEST(ResultRows, AppendTextIfValidRefusesInvalidUtf8) {
    ResultRows rows(2);
    EXPECT_TRUE(rows.append_text_if_valid("héllo \"q\""));
    EXPECT_FALSE(rows.append_text_if_valid("\xc3\x28"));
    rows.end_row();
    // The refused text added no cell: the row was padded.
    EXPECT_EQ(rows, (std::vector<std::vector<Json>>{{"héllo \"q\"", nullptr}}));
}

TEST(ResultRows, RowsArePaddedOrCutToTheWidth) {
    ResultRows rows(2);
    rows.append_integer(1);
    rows.end_row();
    rows.append_integer(1);
    rows.append_text("two");
    rows.append_text("three");
    rows.end_row();
    rows.end_row();
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_EQ(text_of(rows), R"([[1,null],[1,"two"],[null,null]])");

    ResultRows no_columns;
    no_columns.append_integer(5);
    no_columns.end_row();
    no_columns.end_row();
    EXPECT_EQ(no_columns.size(), 2u);
    EXPECT_EQ(text_of(no_columns), "[[],[]]");
    EXPECT_EQ(text_of(ResultRows(3)), "[]");
}

// Enough rows and texts that the cell array reallocates many times and the texts fill many blocks,
// some of them a block of their own.
ResultRows many_texts(std::vector<std::vector<Json>> &expected) {
    ResultRows rows(3);
    for (int i = 0; i < 5000; ++i) {
        const std::string text = std::string(static_cast<std::size_t>(i % 40), 'a') + "é" + std::to_string(i);
        const std::string big = i % 1000 == 0 ? std::string(20'000 + i, 'b') : "x";
        rows.append_text(text);
        rows.append_integer(i);
        rows.append_text(big);
        rows.end_row();
        expected.push_back({text, i, big});
    }
    return rows;
}

TEST(ResultRows, TextsSurviveGrowthMovesAndCopies) {
    std::vector<std::vector<Json>> expected;
    ResultRows rows = many_texts(expected);
    EXPECT_EQ(rows, expected);

    ResultRows moved = std::move(rows);
    EXPECT_EQ(moved, expected);
    // NOLINTNEXTLINE(bugprone-use-after-move): what a move leaves behind is what this test pins
    EXPECT_TRUE(rows.empty());  // a moved-from table is empty, not half-owned

    auto copy = std::make_unique<ResultRows>(moved);
    ResultRows assigned;
    assigned = *copy;
    moved = ResultRows();  // the copies own their texts
    EXPECT_EQ(*copy, expected);
    copy.reset();
    EXPECT_EQ(assigned, expected);

    ResultRows picked(3);
    picked.append_row(assigned[4999]);
    picked.append_row(assigned[0]);
    assigned = ResultRows();
    EXPECT_EQ(picked, (std::vector<std::vector<Json>>{expected[4999], expected[0]}));
}

// Texts left in a buffer the table keeps write as copied texts do, and outlive the buffer's other
// owners, the table's moves and its copies.
TEST(ResultRows, KeptTextsWriteAsCopiedOnesAndLiveWithTheTable) {
    const std::vector<std::string> texts = {"plain", "", every_escape(),
                                            "a\xff"
                                            "b\xc3"};
    auto buffer = std::make_shared<std::string>();
    for (const auto &text : texts) buffer->append(text);
    ResultRows kept(texts.size());
    ResultRows copied(texts.size());
    kept.keep_alive(buffer);
    std::size_t offset = 0;
    for (const auto &text : texts) {
        kept.append_kept_text(std::string_view(*buffer).substr(offset, text.size()));
        copied.append_text(text);
        offset += text.size();
    }
    kept.end_row();
    copied.end_row();
    const std::string expected = text_of(copied);
    EXPECT_EQ(text_of(kept), expected);

    buffer.reset();
    ResultRows moved = std::move(kept);
    auto copy = std::make_unique<ResultRows>(moved);
    EXPECT_EQ(text_of(moved), expected);
    moved = ResultRows();
    EXPECT_EQ(text_of(*copy), expected);
}

TEST(ResultRows, AppendedTablesHandOverTheirTextsAndKeptBuffers) {
    auto buffer = std::make_shared<std::string>("kept text");
    ResultRows first(2);
    ResultRows whole(2);
    for (ResultRows *rows : {&first, &whole}) {
        rows->append_integer(1);
        rows->append_text("copied");
        rows->end_row();
    }
    auto second = std::make_unique<ResultRows>(2);
    second->keep_alive(buffer);
    second->append_kept_text(*buffer);
    whole.append_text(*buffer);
    for (ResultRows *rows : {second.get(), &whole}) {
        rows->append_text(every_escape());
        rows->end_row();
        rows->append_null();
        rows->append_text("a\xff");
        rows->end_row();
    }
    buffer.reset();

    first.append_rows(std::move(*second));
    second.reset();
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(text_of(first), text_of(whole));
}

TEST(ResultRows, ARowCopiedWithinItsTableSurvivesTheTablesGrowth) {
    auto rows = ResultRows::from_json({{1, "first"}});
    std::vector<std::vector<Json>> expected{{1, "first"}};
    // Each copy may move the cell array the copied row lives in.
    for (int i = 0; i < 100; ++i) {
        rows.append_row(rows[rows.size() - 1]);
        expected.push_back({1, "first"});
    }
    EXPECT_EQ(rows, expected);
}

TEST(ResultRows, CopiedRowsTakeTheWidthOfTheirTable) {
    const auto wide = ResultRows::from_json({{1, "a", true}});
    ResultRows narrow(2);
    narrow.append_row(wide[0]);
    ResultRows wider(4);
    wider.append_row(wide[0]);
    EXPECT_EQ(narrow, (std::vector<std::vector<Json>>{{1, "a"}}));
    EXPECT_EQ(wider, (std::vector<std::vector<Json>>{{1, "a", true, nullptr}}));
}

TEST(ResultRows, JsonCellsAreTakenAsTheyAre) {
    // Cells that are already JSON values keep every digit: no cell rule applies to them.
    const auto cells = Json::parse(
        R"([null,true,-9223372036854775808,18446744073709551615,9007199254740993,1.5,"x",[1,["y"]],{"a":{"b":2}},""])");
    const auto expected = std::vector<std::vector<Json>>{cells.get<std::vector<Json>>()};
    const auto rows = ResultRows::from_json(expected);
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(text_of(rows), reference_text(expected));
    EXPECT_EQ(rows[0][3].kind(), CellKind::json);
    EXPECT_EQ(rows[0][2].kind(), CellKind::integer);

    // A float that is not finite is written as null, as the writer writes any such member.
    const auto non_finite = ResultRows::from_json({{Json(std::numeric_limits<double>::infinity())}});
    EXPECT_EQ(text_of(non_finite), "[[null]]");
}

TEST(ResultRows, ComparisonsAndPrintingUseTheJsonDocuments) {
    const auto rows = ResultRows::from_json({{1, "a"}, {2.5, nullptr}});
    EXPECT_TRUE(rows == (std::vector<std::vector<Json>>{{1, "a"}, {2.5, nullptr}}));
    // nlohmann's own ==: an integer equals the same whole float.
    EXPECT_TRUE(rows == (std::vector<std::vector<Json>>{{1.0, "a"}, {2.5, nullptr}}));
    EXPECT_FALSE(rows == (std::vector<std::vector<Json>>{{1, "b"}, {2.5, nullptr}}));
    EXPECT_FALSE(rows == (std::vector<std::vector<Json>>{{1, "a"}}));
    EXPECT_FALSE(rows == (std::vector<std::vector<Json>>{{1, "a"}, {2.5}}));

    std::ostringstream printed;
    printed << rows << ' ' << rows[1][0];
    EXPECT_EQ(printed.str(), R"([[1,"a"],[2.5,null]] 2.5)");
}

}  // namespace
}  // namespace morvex::records

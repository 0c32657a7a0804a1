// Turning a sheet's cell range into headers, JSON rows, column types and error cells, on ranges
// built by hand for each rule, and the conversions of single cells, dates and column numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "export/import_sheets.hpp"

namespace morvex::exporting::testing {
namespace {

using records::Json;
using workbook::Cell;
using workbook::CellError;
using workbook::CellRange;
using workbook::DateSerial;
using workbook::EmptyCell;

const Cell blank{EmptyCell{}};
Cell text(const char *value) { return Cell{std::string(value)}; }

CellRange make_range(std::uint32_t first_row, std::uint32_t first_column, std::vector<std::vector<Cell>> rows) {
    CellRange range{first_row, first_column, 0, {}, {}};
    for (const auto &row : rows) range.width = std::max(range.width, row.size());
    for (auto &row : rows) {
        row.resize(range.width);
        for (auto &cell : row) range.append(std::move(cell));
    }
    return range;
}

TEST(ColumnLetters, CountInBijectiveBase26) {
    const std::pair<std::uint64_t, const char *> cases[] = {
        {0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"},
    };
    for (const auto &[column, letters] : cases) EXPECT_EQ(column_letters(column), letters) << column;
}

TEST(HeaderText, NamesEachKindOfCell) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<Cell, const char *> cases[] = {
        {text("  Name\t"), "Name"},
        {text("\u00a0\u3000 Wide \u2003"), "Wide"},
        {text("   "), "Column4"},
        {blank, "Column4"},
        {Cell{std::int64_t{-2024}}, "-2024"},
        {Cell{2.5}, "2.5"},
        {Cell{3.0}, "3"},
        {Cell{1e21}, "1000000000000000000000"},
        {Cell{0.1}, "0.1"},
        {Cell{nan}, "NaN"},
        {Cell{inf}, "inf"},
        {Cell{-inf}, "-inf"},
        {Cell{true}, "true"},
        {Cell{false}, "false"},
        {Cell{DateSerial{45306, false}}, "45306"},
        {Cell{workbook::DateTimeText{" 2024-01-15 "}}, " 2024-01-15 "},
        {Cell{workbook::DurationText{"PT1H"}}, "PT1H"},
        {Cell{CellError::NotAvailable}, "Column4"},
    };
    for (const auto &[cell, name] : cases) EXPECT_EQ(header_text(cell, 3), name);
}

TEST(CellToJson, ConvertsEachKindOfCell) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::pair<Cell, Json> cases[] = {
        {blank, nullptr},
        {Cell{std::int64_t{-7}}, -7},
        {Cell{2.5}, 2.5},
        {Cell{-0.0}, "-0.0"},
        {Cell{0.0}, 0.0},
        {Cell{nan}, "NaN"},
        {Cell{inf}, "inf"},
        {Cell{-inf}, "-inf"},
        {text("  kept as is "), "  kept as is "},
        {Cell{true}, true},
        {Cell{DateSerial{45306.5, false}}, "2024-01-15T12:00:00"},
        // Milliseconds are kept where there are any, so that a timestamp comes back whole.
        {Cell{DateSerial{45306 + (36000.75 / 86400), false}}, "2024-01-15T10:00:00.750"},
        {Cell{DateSerial{45306 + (36000.001 / 86400), false}}, "2024-01-15T10:00:00.001"},
        {Cell{DateSerial{1, false}}, "1900-01-01T00:00:00"},
        {Cell{DateSerial{61, false}}, "1900-03-01T00:00:00"},
        {Cell{DateSerial{0, true}}, "1904-01-01T00:00:00"},
        {Cell{DateSerial{0.5208333333333334, false}}, "1899-12-31T12:30:00"},
        // Beyond the calendar's years: the serial itself.
        {Cell{DateSerial{3e6, false}}, 3e6},
        {Cell{workbook::DateTimeText{"2024-01-15T00:00:00.000Z"}}, "2024-01-15T00:00:00.000Z"},
        {Cell{workbook::DurationText{"PT12H30M00S"}}, "PT12H30M00S"},
    };
    for (const auto &[cell, json] : cases) EXPECT_EQ(cell_to_json(cell), json) << json.dump();
}

TEST(CalendarDateTime, RoundsTheFractionToTheNearestMillisecond) {
    const auto almost_midnight = workbook::calendar_date_time({45306 + 0.99999999999, false});
    ASSERT_TRUE(almost_midnight);
    EXPECT_EQ(almost_midnight->day, 16);
    EXPECT_EQ(almost_midnight->hour, 0);
    const auto with_ms = workbook::calendar_date_time({45306 + (36000.75 / 86400), false});
    ASSERT_TRUE(with_ms);
    EXPECT_EQ(with_ms->millisecond, 750);
    EXPECT_FALSE(workbook::calendar_date_time({std::numeric_limits<double>::quiet_NaN(), false}));
    EXPECT_FALSE(workbook::calendar_date_time({-1e300, false}));
}

TEST(ParseRange, EmptyRangesAndOneRowGiveNoRows) {
    const auto empty = parse_range(CellRange{});
    EXPECT_TRUE(empty.headers.empty() && empty.rows.empty() && empty.inferred_types.empty());
    EXPECT_EQ(empty.error_cell_count, 0u);

    const auto only_blanks = parse_range(make_range(0, 0, {{blank, blank}, {blank}}));
    EXPECT_TRUE(only_blanks.headers.empty() && only_blanks.rows.empty());

    const auto one_row = parse_range(make_range(0, 0, {{text("a"), Cell{1.0}}}));
    EXPECT_EQ(one_row.headers, (std::vector<std::string>{"a", "1"}));
    EXPECT_TRUE(one_row.rows.empty());
    EXPECT_EQ(one_row.inferred_types, (std::vector<std::string>{"string", "string"}));
}

TEST(ParseRange, NamesHeadersAndKeepsColumnsUpToTheLastFilledOne) {
    // Header cells: " Name ", nothing, 2024, 2.5, TRUE, an error; data reaching column H.
    const auto sheet = parse_range(make_range(
        0, 0,
        {{text(" Name "), blank, Cell{std::int64_t{2024}}, Cell{2.5}, Cell{true}, Cell{CellError::Reference}},
         {text("x"), blank, blank, blank, blank, blank, blank, text("far"), blank, blank}}));
    EXPECT_EQ(sheet.headers,
              (std::vector<std::string>{"Name", "Column2", "2024", "2.5", "true", "Column6", "Column7", "Column8"}));
    EXPECT_EQ(sheet.error_cell_count, 0u) << "header errors are not counted";
    ASSERT_EQ(sheet.rows.size(), 1u);
    EXPECT_EQ(sheet.rows[0].size(), 8u);
    EXPECT_EQ(sheet.rows[0][7], "far");
}

TEST(ParseRange, ListsErrorCellsBySheetAddress) {
    // The range starts at C3: its first data row is sheet row 4, its first column C; names count
    // from the range's first column.
    const auto offset = parse_range(
        make_range(2, 2, {{blank, text("b")}, {Cell{CellError::DivisionByZero}, Cell{1.0}}}));
    EXPECT_EQ(offset.headers, (std::vector<std::string>{"Column1", "b"}));
    EXPECT_EQ(offset.error_cells, (std::vector<std::string>{"C4: #DIV/0!"}));
    EXPECT_EQ(offset.rows[0][0], nullptr);

    // Column 28 of the range, 5th data row: AB6.
    std::vector<std::vector<Cell>> rows(6, std::vector<Cell>(28));
    rows[0][0] = text("h");
    rows[5][27] = Cell{CellError::Value};
    rows[5][0] = text("kept");
    EXPECT_EQ(parse_range(make_range(0, 0, rows)).error_cells, (std::vector<std::string>{"AB6: #VALUE!"}));

    // 25 errors: all counted, the first 20 listed in row order, left to right.
    std::vector<std::vector<Cell>> many{{text("a"), text("b"), text("c"), text("d"), text("e")}};
    for (int r = 0; r < 5; ++r) many.emplace_back(5, Cell{CellError::NotAvailable});
    many.push_back({text("end")});
    const auto counted = parse_range(make_range(0, 0, many));
    EXPECT_EQ(counted.error_cell_count, 25u);
    ASSERT_EQ(counted.error_cells.size(), 20u);
    EXPECT_EQ(counted.error_cells.front(), "A2: #N/A");
    EXPECT_EQ(counted.error_cells[1], "B2: #N/A");
    EXPECT_EQ(counted.error_cells.back(), "E5: #N/A");
}

TEST(ParseRange, DropsTrailingNullRowsButKeepsTheirErrors) {
    const auto sheet = parse_range(make_range(0, 0,
                                              {
                                                  {text("a"), text("b")},
                                                  {text("first"), blank},
                                                  {blank, blank},
                                                  {text(""), blank},
                                                  {blank, Cell{CellError::NotAvailable}},
                                                  {Cell{CellError::Null}, blank},
                                                  {blank, blank},
                                              }));
    ASSERT_EQ(sheet.rows.size(), 3u) << "the blank row between filled ones stays; the empty text counts";
    EXPECT_EQ(sheet.rows[1], (std::vector<Json>{nullptr, nullptr}));
    EXPECT_EQ(sheet.rows[2], (std::vector<Json>{"", nullptr}));
    EXPECT_EQ(sheet.error_cell_count, 2u);
    EXPECT_EQ(sheet.error_cells, (std::vector<std::string>{"B5: #N/A", "A6: #NULL!"}));
}

TEST(ParseRange, InfersColumnTypes) {
    struct Case {
        const char *label;
        std::vector<Cell> values;
        const char *type;
    };
    const Case cases[] = {
        {"numbers and nulls", {Cell{std::int64_t{1}}, Cell{2.5}, blank}, "number"},
        {"a number then a text", {Cell{std::int64_t{1}}, text("x")}, "mixed"},
        {"only nulls", {blank, Cell{CellError::Value}}, "string"},
        {"a date text and a date cell", {text("2024-01-15"), Cell{DateSerial{45306, false}}}, "date"},
        {"any text shaped like a date", {text("2024-xx-yy")}, "date"},
        {"a short date", {text("2024-1-15")}, "string"},
        {"booleans", {Cell{true}, Cell{false}}, "bool"},
        {"ods dates", {Cell{workbook::DateTimeText{"2024-01-15T00:00:00"}}}, "date"},
        {"a date then a text", {text("2024-01-15"), text("x")}, "mixed"},
    };
    for (const auto &c : cases) {
        std::vector<std::vector<Cell>> rows{{text("h"), text("tail")}};
        for (const auto &value : c.values) rows.push_back({value, text("t")});
        EXPECT_EQ(parse_range(make_range(0, 0, rows)).inferred_types.front(), c.type) << c.label;
    }
}

}  // namespace
}  // namespace morvex::exporting::testing

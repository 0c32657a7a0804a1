// Sheet reading and cell conversion for the import dialog. Invariant: each cell is converted once,
// and a column's type walk stops at its first "mixed".
#include "export/import_sheets.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "util/sql/text_model.hpp"
#include "workbook/range_builder.hpp"

namespace morvex::exporting {
namespace {

using records::Json;
using workbook::Cell;

// The shortest digits that read back as the value, in plain notation (1e21 is 22 digits).
std::string plain_float_text(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    char buffer[400];  // the largest double has 309 integer digits
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    return std::string(buffer, written.ptr);
}

// A negative zero goes as the text "-0.0", as NaN and the infinities go as texts: a number -0.0 is
// written back as a bare literal that some engines read as minus applied to zero, which is zero.
Json float_json(double value) {
    if (value == 0 && std::signbit(value)) return "-0.0";
    if (std::isfinite(value)) return value;
    return plain_float_text(value);
}

std::string generated_name(std::size_t column) { return fmt::format("Column{}", column + 1); }

// The position after the row's last cell that is not of the empty kind.
std::size_t filled_width(const workbook::CellRange &range, std::size_t row) {
    for (std::size_t column = range.width; column > 0; --column)
        if (range.filled(row, column - 1)) return column;
    return 0;
}

const char *value_class(const Json &value) {
    if (value.is_boolean()) return "bool";
    if (value.is_number()) return "number";
    const auto &text = value.get_ref<const std::string &>();
    const bool looks_dated = text.size() >= 10 && text[4] == '-' && text[7] == '-' &&
                             std::all_of(text.begin(), text.begin() + 4, [](char c) { return c >= '0' && c <= '9'; });
    return looks_dated ? "date" : "string";
}

// What the range and the values made of it take together while parse_range runs: each position's
// cell and value, each row's list, the range's texts once and each text value's own string.
std::uint64_t conversion_bytes(const workbook::CellRange &range) {
    constexpr std::uint64_t allocator_header = 16;
    std::uint64_t bytes = range.cells.size() * (sizeof(workbook::StoredCell) + sizeof(Json)) +
                          range.height() * (sizeof(std::vector<Json>) + allocator_header);
    for (const auto &text : range.texts) bytes += sizeof(std::string) + workbook::text_heap_bytes(text.size());
    for (const auto &cell : range.cells) {
        if (cell.holds_text())
            bytes += sizeof(std::string) + allocator_header + workbook::text_heap_bytes(range.texts[cell.bits].size());
    }
    return bytes;
}

std::string column_type(const std::vector<std::vector<Json>> &rows, std::size_t column) {
    std::string type;
    for (const auto &row : rows) {
        if (row[column].is_null()) continue;
        const char *kind = value_class(row[column]);
        if (type.empty()) type = kind;
        else if (type != kind) return "mixed";
    }
    return type.empty() ? "string" : type;
}

}  // namespace

std::string column_letters(std::uint64_t column) {
    std::string letters;
    for (;;) {
        letters += static_cast<char>('A' + column % 26);
        if (column < 26) break;
        column = column / 26 - 1;
    }
    std::reverse(letters.begin(), letters.end());
    return letters;
}

std::string header_text(const Cell &cell, std::size_t column) {
    struct Visitor {
        std::size_t column;
        std::string operator()(const workbook::EmptyCell &) const { return generated_name(column); }
        std::string operator()(std::int64_t value) const { return std::to_string(value); }
        std::string operator()(double value) const { return plain_float_text(value); }
        std::string operator()(const std::string &text) const {
            const auto trimmed = util::sql::trim(text);
            return trimmed.empty() ? generated_name(column) : std::string(trimmed);
        }
        std::string operator()(bool value) const { return value ? "true" : "false"; }
        std::string operator()(const workbook::DateSerial &date) const { return plain_float_text(date.serial); }
        std::string operator()(const workbook::DateTimeText &date) const { return date.text; }
        std::string operator()(const workbook::DurationText &duration) const { return duration.text; }
        std::string operator()(workbook::CellError) const { return generated_name(column); }
    };
    return std::visit(Visitor{column}, cell);
}

Json cell_to_json(const Cell &cell) {
    struct Visitor {
        Json operator()(const workbook::EmptyCell &) const { return nullptr; }
        Json operator()(std::int64_t value) const { return value; }
        Json operator()(double value) const { return float_json(value); }
        Json operator()(const std::string &text) const { return text; }
        Json operator()(bool value) const { return value; }
        Json operator()(const workbook::DateSerial &date) const {
            const auto calendar = workbook::calendar_date_time(date);
            if (!calendar) return float_json(date.serial);
            auto text = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", calendar->year, calendar->month,
                                    calendar->day, calendar->hour, calendar->minute, calendar->second);
            // The milliseconds a cell holds are part of the value the user exported: a timestamp
            // imported without them would be another instant.
            if (calendar->millisecond != 0) text += fmt::format(".{:03}", calendar->millisecond);
            return text;
        }
        Json operator()(const workbook::DateTimeText &date) const { return date.text; }
        Json operator()(const workbook::DurationText &duration) const { return duration.text; }
        Json operator()(workbook::CellError) const { return nullptr; }
    };
    return std::visit(Visitor{}, cell);
}

ParsedSheet parse_range(const workbook::CellRange &range) {
    ParsedSheet sheet;
    const std::size_t height = range.height();
    std::size_t columns = 0;
    for (std::size_t row = 0; row < height; ++row) columns = std::max(columns, filled_width(range, row));
    if (columns == 0) return sheet;

    for (std::size_t column = 0; column < columns; ++column)
        sheet.headers.push_back(header_text(range.at(0, column), column));

    sheet.rows.reserve(height - 1);
    for (std::size_t row = 1; row < height; ++row) {
        std::vector<Json> values;
        values.reserve(columns);
        for (std::size_t column = 0; column < columns; ++column) {
            const Cell &cell = range.at(row, column);
            if (const auto *error = std::get_if<workbook::CellError>(&cell)) {
                values.emplace_back(nullptr);
                ++sheet.error_cell_count;
                if (sheet.error_cells.size() < max_listed_errors)
                    sheet.error_cells.push_back(fmt::format("{}{}: {}", column_letters(range.first_column + column),
                                                            std::uint64_t{range.first_row} + row + 1,
                                                            workbook::error_text(*error)));
            } else {
                values.push_back(cell_to_json(cell));
            }
        }
        sheet.rows.push_back(std::move(values));
    }
    while (!sheet.rows.empty() &&
           std::all_of(sheet.rows.back().begin(), sheet.rows.back().end(), [](const Json &v) { return v.is_null(); }))
        sheet.rows.pop_back();

    for (std::size_t column = 0; column < columns; ++column)
        sheet.inferred_types.push_back(column_type(sheet.rows, column));
    return sheet;
}

Result<ParsedSheet> read_sheet(const workbook::Workbook &book, std::string_view sheet_name) {
    auto range = book.read_range(sheet_name);
    if (range && conversion_bytes(*range) > workbook::max_sheet_memory_bytes) range = workbook::too_much_memory();
    if (!range) {
        const auto &names = book.sheet_names();
        // Only a name the workbook does not list is missing; any other failure is the sheet's own.
        if (std::find(names.begin(), names.end(), sheet_name) == names.end())
            return make_error(fmt::format("Sheet '{}' not found: {}", sheet_name, range.message()));
        return make_error(fmt::format("Could not read sheet '{}': {}", sheet_name, range.message()));
    }
    return parse_range(*range);
}

}  // namespace morvex::exporting

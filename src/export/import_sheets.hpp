// One workbook sheet turned into what the import dialog shows: header names from the first row of
// the used range, the later rows as JSON values, a type hint per column and the error cells (the
// first 20 listed by address, all counted). Invariant: every row is exactly as long as the headers,
// and error cells in data rows become null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/json_read.hpp"
#include "workbook/workbook.hpp"

namespace morvex::exporting {

struct ParsedSheet {
    std::vector<std::string> headers;
    std::vector<std::vector<records::Json>> rows;
    std::vector<std::string> inferred_types;  // "number", "date", "bool", "string" or "mixed"
    std::vector<std::string> error_cells;     // "{letters}{row}: {error}", at most max_listed_errors
    std::uint64_t error_cell_count = 0;
};

inline constexpr std::size_t max_listed_errors = 20;

// "Sheet '{name}' not found: {reader's description}" when the workbook lists no such sheet, and
// "Could not read sheet '{name}': {reader's description}" when it does but the sheet cannot be read.
Result<ParsedSheet> read_sheet(const workbook::Workbook &book, std::string_view sheet_name);
// The same for a range already read.
ParsedSheet parse_range(const workbook::CellRange &range);

// The column name a header cell gives at 0-based position `column` among the kept columns.
std::string header_text(const workbook::Cell &cell, std::size_t column);
// A data cell's JSON value; error cells are the caller's (they become null).
records::Json cell_to_json(const workbook::Cell &cell);
// Bijective base 26: 0 is "A", 25 "Z", 26 "AA", 702 "AAA".
std::string column_letters(std::uint64_t column);

}  // namespace morvex::exporting

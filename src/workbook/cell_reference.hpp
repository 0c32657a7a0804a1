// A1-style cell references ("B12", "XFD1048576") as the XML formats name cell positions.
// Invariant: a reference outside the largest sheet positions gives none rather than wrapping.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace morvex::workbook {

struct CellPosition {
    std::uint64_t row = 0;  // 0-based
    std::uint64_t column = 0;
};

// Column letters, then a row number from 1.
std::optional<CellPosition> parse_cell_reference(std::string_view text);
// A 1-based row number as written in a row element.
std::optional<std::uint64_t> parse_row_number(std::string_view text);

}  // namespace morvex::workbook

// A1 reference parsing. Invariant: each accumulation is checked before it can overflow.
#include "workbook/cell_reference.hpp"

#include "workbook/range_builder.hpp"

namespace morvex::workbook {

// Turns references such as "B12" into positions counted from 0. parse_cell_reference reads the
// letters and leaves the rest to parse_row_number, whose result still counts from 1.
std::optional<std::uint64_t> parse_row_number(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::uint64_t row = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        row = row * 10 + static_cast<std::uint64_t>(c - '0');
        if (row > max_row_index + 1) return std::nullopt;
    }
    if (row == 0) return std::nullopt;
    return row;
}

std::optional<CellPosition> parse_cell_reference(std::string_view text) {
    std::size_t at = 0;
    std::uint64_t column = 0;
    for (; at < text.size(); ++at) {
        char c = text[at];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c < 'A' || c > 'Z') break;
        // Letters are base-26 digits from A = 1 to Z = 26, without a zero: "AB" is 1 * 26 + 2 =
        // 28, and "XFD" is 16384.
        column = column * 26 + static_cast<std::uint64_t>(c - 'A' + 1);
        if (column > max_column_index + 1) return std::nullopt;
    }
    if (at == 0) return std::nullopt;
    auto row = parse_row_number(text.substr(at));
    if (!row) return std::nullopt;
    // Both counts start at 1 here, so "B12" gives row 11, column 1.
    return CellPosition{*row - 1, column - 1};
}

}  // namespace morvex::workbook

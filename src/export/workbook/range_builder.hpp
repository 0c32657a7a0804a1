// Collects the filled cells a reader meets, at their sheet positions and in any order, and builds
// the dense used range from them. Invariant: neither the collected cells nor the built range ever
// exceed max_range_cells, nor their texts max_range_text_bytes, whatever positions, repeat counts
// or shared strings the file claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "export/workbook/workbook.hpp"

namespace morvex::exporting::workbook {

// The largest 0-based row and column a cell may sit at.
inline constexpr std::uint64_t max_row_index = 0xFFFF'FFFE;
inline constexpr std::uint64_t max_column_index = 0xFFFF'FFFE;

// The most sheets a workbook may list, and the most shared strings it may hold: both are kept in
// memory whole, so a small archive must not be able to claim millions of them.
inline constexpr std::size_t max_sheets = 65'536;
inline constexpr std::size_t max_shared_strings = 2 * max_range_cells;

// The most bytes of text the cells of one sheet may hold together. A shared string or a repeated
// .ods cell is copied into every cell that shows it, so a small file could otherwise claim
// terabytes of text.
inline constexpr std::uint64_t max_range_text_bytes = 256ull * 1024 * 1024;

// "Sheet is too large: more than 4194304 filled cells".
Error too_many_filled_cells();
// "Sheet is too large: its cells hold more than 256 MiB of text".
Error too_much_text();

class RangeBuilder {
public:
    // Empty cells are skipped: the used range spans only filled ones. A later cell at the same
    // position replaces the earlier one.
    Result<void> add(std::uint64_t row, std::uint64_t column, Cell cell);
    Result<CellRange> build() &&;

private:
    struct Placed {
        std::uint32_t row;
        std::uint32_t column;
        Cell cell;
    };
    std::vector<Placed> cells_;
    std::uint64_t text_bytes_ = 0;
};

}  // namespace morvex::exporting::workbook

// Collects the filled cells a reader meets, at their sheet positions and in any order, and builds
// the dense used range from them. Invariant: neither the collected cells nor the built range ever
// exceed max_range_cells, nor their texts max_range_text_bytes, whatever positions, repeat counts
// or shared strings the file claims.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "workbook/workbook.hpp"

namespace morvex::workbook {

// The largest 0-based row and column a cell may sit at.
inline constexpr std::uint64_t max_row_index = 0xFFFF'FFFE;
inline constexpr std::uint64_t max_column_index = 0xFFFF'FFFE;

// The most sheets a workbook may list, and the most shared strings it may hold: both are kept in
// memory whole, so a small archive must not be able to claim millions of them.
inline constexpr std::size_t max_sheets = 65'536;
inline constexpr std::size_t max_shared_strings = 2 * max_range_cells;

// The most bytes of text the cells of one sheet may show together. The import's values copy a
// shared string or a repeated .ods cell into every cell that shows it, so a small file could
// otherwise claim terabytes of text.
inline constexpr std::uint64_t max_range_text_bytes = 256ull * 1024 * 1024;

// The most memory reading one sheet may take: its shared strings, its cells as the reader meets
// them, the built range and the values the import makes of it, estimated from their sizes.
inline constexpr std::uint64_t max_sheet_memory_bytes = 256ull * 1024 * 1024;

// "Sheet is too large: more than 4194304 filled cells".
Error too_many_filled_cells();
// "Sheet is too large: its cells hold more than 256 MiB of text".
Error too_much_text();
// "Sheet is too large: reading it takes more than 256 MiB of memory".
Error too_much_memory();

// The heap block a kept text of this length takes beyond its string object: none for the short
// texts a string holds in place, else the characters, the terminator and the allocator's header.
std::uint64_t text_heap_bytes(std::size_t length);
// The heap block of the text a cell holds, as large as the text's buffer (which a text gathered
// piece by piece has larger than the text); none for a cell without text.
std::uint64_t cell_text_heap_bytes(const Cell &cell);

// Appends `piece` to `text`, a cell text a reader gathers while `held` bytes of the sheet's reading
// are held besides. Fails with too_much_memory() when the text's buffer would pass the memory bound,
// counting, while the buffer grows, the one it is copied from: a text of a few hundred MiB in a
// small file never takes much more than the bound.
Result<void> gather_text(std::string &text, std::string_view piece, std::uint64_t held);

// A workbook's shared strings, charged against the memory bound as they are added.
class SharedStringTable {
public:
    Result<void> add(std::string text);
    std::size_t size() const { return strings_.size(); }
    const std::string &operator[](std::size_t index) const { return strings_[index]; }
    std::uint64_t held_bytes() const { return held_bytes_; }

private:
    std::vector<std::string> strings_;
    std::uint64_t held_bytes_ = 0;
};

class RangeBuilder {
public:
    // `shared`: the workbook's shared strings, held while the sheet is read; cells refer to them by
    // index. Each one a cell shows is kept once in the range, however many cells show it.
    explicit RangeBuilder(const SharedStringTable *shared = nullptr);
    // Empty cells are skipped: the used range spans only filled ones. A later cell at the same
    // position replaces the earlier one.
    Result<void> add(std::uint64_t row, std::uint64_t column, Cell cell);
    // A text cell showing shared string `index`, which the caller has checked exists.
    Result<void> add_shared(std::uint64_t row, std::uint64_t column, std::size_t index);
    Result<CellRange> build() &&;

    // What reading the sheet holds so far: the shared strings, the collected cells and the pending bytes.
    std::uint64_t held_bytes() const { return memory_bytes_ + pending_bytes_; }
    // The bytes the reader holds for cells it has not added yet (a row's cells), counted with the
    // builder's own; fails with too_much_memory() when both together pass the bound.
    Result<void> hold_pending(std::uint64_t bytes);

private:
    struct Position {
        std::uint32_t row;
        std::uint32_t column;
    };
    // Checks the position and the caps for one more cell of `text` bytes, `held` of them new.
    Result<void> charge(std::uint64_t row, std::uint64_t column, std::size_t text, std::uint64_t held);

    const SharedStringTable *shared_;
    std::vector<std::uint32_t> shared_slots_;  // per shared string: 1 + its entry among the texts, or 0
    std::vector<Position> positions_;
    CellRange collected_;           // the cells in the order met, positions_ giving where each sits
    std::uint64_t text_bytes_ = 0;  // the text the cells show, a shared string once per cell
    std::uint64_t memory_bytes_;    // the shared strings and the cells collected, each text once
    std::uint64_t pending_bytes_ = 0;
};

}  // namespace morvex::workbook

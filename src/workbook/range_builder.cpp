// The used-range builder and its cell cap. Invariant: the area is checked before anything the size
// of the area is allocated.
#include "workbook/range_builder.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

namespace morvex::workbook {
namespace {

Error too_many_cells(std::uint64_t rows, std::uint64_t columns) {
    return make_error(
        fmt::format("Sheet is too large: {} rows by {} columns is more than {} cells", rows, columns, max_range_cells));
}

// The bytes of text a cell holds, in whichever kind stores it; none for the kinds without text.
std::optional<std::size_t> text_length(const Cell &cell) {
    if (const auto *text = std::get_if<std::string>(&cell)) return text->size();
    if (const auto *date = std::get_if<DateTimeText>(&cell)) return date->text.size();
    if (const auto *duration = std::get_if<DurationText>(&cell)) return duration->text.size();
    return std::nullopt;
}

// What one collected cell takes besides its text: its stored form and its position.
constexpr std::uint64_t collected_cell_bytes = sizeof(StoredCell) + 2 * sizeof(std::uint32_t);

// What a kept text takes: its string object and its heap block.
std::uint64_t kept_text_bytes(std::size_t length) { return sizeof(std::string) + text_heap_bytes(length); }

}  // namespace

Error too_much_text() {
    return make_error(
        fmt::format("Sheet is too large: its cells hold more than {} MiB of text", max_range_text_bytes >> 20));
}

Error too_much_memory() {
    return make_error(
        fmt::format("Sheet is too large: reading it takes more than {} MiB of memory", max_sheet_memory_bytes >> 20));
}

std::uint64_t text_heap_bytes(std::size_t length) {
    constexpr std::size_t held_in_place = 15;
    constexpr std::uint64_t allocator_header = 16;
    return length <= held_in_place ? 0 : length + 1 + allocator_header;
}

std::uint64_t cell_text_heap_bytes(const Cell &cell) {
    if (const auto *text = std::get_if<std::string>(&cell)) return text_heap_bytes(text->capacity());
    if (const auto *date = std::get_if<DateTimeText>(&cell)) return text_heap_bytes(date->text.capacity());
    if (const auto *duration = std::get_if<DurationText>(&cell)) return text_heap_bytes(duration->text.capacity());
    return 0;
}

Result<void> gather_text(std::string &text, std::string_view piece, std::uint64_t held) {
    const std::size_t needed = text.size() + piece.size();
    if (needed > text.capacity()) {
        // The old buffer lives until the new one holds its copy.
        const std::uint64_t old_block = text_heap_bytes(text.capacity());
        if (held + old_block + text_heap_bytes(needed) > max_sheet_memory_bytes) return too_much_memory();
        const std::uint64_t room = max_sheet_memory_bytes - held - old_block;
        // Doubling, or near the bound as far as still fits (a block's size grows with its length).
        std::size_t length = std::max(needed, 2 * text.capacity());
        if (text_heap_bytes(length) > room) length = needed + static_cast<std::size_t>(room - text_heap_bytes(needed));
        // Grown by hand: the library's own growth may double past the room.
        std::string grown;
        grown.reserve(length);
        grown.append(text);
        text = std::move(grown);
    }
    text.append(piece);
    return runtime::ok();
}

Result<void> SharedStringTable::add(std::string text) {
    if (strings_.size() == max_shared_strings)
        return make_error(fmt::format("More than {} shared strings", max_shared_strings));
    if (held_bytes_ + sizeof(std::string) + text_heap_bytes(text.size()) > max_sheet_memory_bytes)
        return too_much_memory();
    held_bytes_ += sizeof(std::string) + text_heap_bytes(text.size());
    strings_.push_back(std::move(text));
    return runtime::ok();
}

Error too_many_filled_cells() {
    return make_error(fmt::format("Sheet is too large: more than {} filled cells", max_range_cells));
}

RangeBuilder::RangeBuilder(const SharedStringTable *shared)
    : shared_(shared), memory_bytes_(shared == nullptr ? 0 : shared->held_bytes()) {}

Result<void> RangeBuilder::charge(std::uint64_t row, std::uint64_t column, std::size_t text, std::uint64_t held) {
    if (row > max_row_index || column > max_column_index)
        return make_error(fmt::format("Cell position out of range: row {}, column {}", row + 1, column + 1));
    if (positions_.size() >= max_range_cells) return too_many_filled_cells();
    // Charged before the cell is kept, so the kept texts never pass the cap.
    text_bytes_ += text;
    if (text_bytes_ > max_range_text_bytes) return too_much_text();
    memory_bytes_ += collected_cell_bytes + held;
    if (memory_bytes_ + pending_bytes_ > max_sheet_memory_bytes) return too_much_memory();
    positions_.push_back({static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(column)});
    return runtime::ok();
}

Result<void> RangeBuilder::add(std::uint64_t row, std::uint64_t column, Cell cell) {
    if (is_empty(cell)) return runtime::ok();
    const auto text = text_length(cell);
    const std::uint64_t held = text ? sizeof(std::string) + cell_text_heap_bytes(cell) : 0;
    if (auto charged = charge(row, column, text.value_or(0), held); !charged) return charged;
    collected_.append(std::move(cell));
    return runtime::ok();
}

Result<void> RangeBuilder::add_shared(std::uint64_t row, std::uint64_t column, std::size_t index) {
    const std::string &text = (*shared_)[index];
    std::uint64_t held = 0;
    if (shared_slots_.empty()) held += shared_->size() * sizeof(std::uint32_t);
    const bool first_shown = shared_slots_.empty() || shared_slots_[index] == 0;
    if (first_shown) held += kept_text_bytes(text.size());
    if (auto charged = charge(row, column, text.size(), held); !charged) return charged;
    if (shared_slots_.empty()) shared_slots_.resize(shared_->size());
    if (first_shown) {
        collected_.texts.push_back(text);
        shared_slots_[index] = static_cast<std::uint32_t>(collected_.texts.size());
    }
    collected_.append_shown_text(shared_slots_[index] - 1);
    return runtime::ok();
}

Result<void> RangeBuilder::hold_pending(std::uint64_t bytes) {
    pending_bytes_ = bytes;
    if (memory_bytes_ + pending_bytes_ > max_sheet_memory_bytes) return too_much_memory();
    return runtime::ok();
}

Result<CellRange> RangeBuilder::build() && {
    CellRange range;
    if (positions_.empty()) return range;
    std::uint32_t first_row = positions_.front().row, last_row = first_row;
    std::uint32_t first_column = positions_.front().column, last_column = first_column;
    for (const auto &placed : positions_) {
        first_row = std::min(first_row, placed.row);
        last_row = std::max(last_row, placed.row);
        first_column = std::min(first_column, placed.column);
        last_column = std::max(last_column, placed.column);
    }
    const std::uint64_t rows = std::uint64_t{last_row} - first_row + 1;
    const std::uint64_t columns = std::uint64_t{last_column} - first_column + 1;
    if (rows * columns > max_range_cells) return too_many_cells(rows, columns);
    // The dense range is built while the collected cells are still held.
    if (memory_bytes_ + rows * columns * sizeof(StoredCell) > max_sheet_memory_bytes) return too_much_memory();
    range.first_row = first_row;
    range.first_column = first_column;
    range.width = static_cast<std::size_t>(columns);
    range.cells.resize(static_cast<std::size_t>(rows * columns));
    for (std::size_t at = 0; at < positions_.size(); ++at) {
        const auto &placed = positions_[at];
        range.cells[(placed.row - first_row) * range.width + (placed.column - first_column)] = collected_.cells[at];
    }
    positions_.clear();
    collected_.cells.clear();
    range.texts = std::move(collected_.texts);
    return range;
}

}  // namespace morvex::workbook

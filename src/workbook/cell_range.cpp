// A range's compact cells and their conversion to and from Cell. Invariant: a stored cell made from
// a Cell gives that Cell back.
#include "workbook/workbook.hpp"

#include <bit>
#include <utility>

namespace morvex::workbook {
namespace {

// Packs each Cell into a small record of 64 bits and a kind tag, and unpacks it on demand.
// Numbers, flags and errors sit in the bits themselves, while texts go to the range's `texts` and
// the bits hold their index. The tag is the type's position in the Cell variant, so append and
// cell must treat each kind alike.
template <typename Alternative>
constexpr std::uint8_t kind_of = static_cast<std::uint8_t>([]<std::size_t... index>(std::index_sequence<index...>) {
    // The matching alternative adds its index and the others add 0, so the sum is the position. A
    // type that Cell lacks would also give 0.
    return ((std::is_same_v<Alternative, std::variant_alternative_t<index, Cell>> ? index : 0) + ...);
}(std::make_index_sequence<std::variant_size_v<Cell>>{}));

}  // namespace

// For these three kinds the bits are an index into `texts`; a new text kind has to be added here,
// in cell and in append.
bool StoredCell::holds_text() const {
    return kind == kind_of<std::string> || kind == kind_of<DateTimeText> || kind == kind_of<DurationText>;
}

// The index is not checked and must be below cells.size(). Texts are copied out, so the range
// stays intact.
Cell CellRange::cell(std::size_t index) const {
    const StoredCell &stored = cells[index];
    switch (stored.kind) {
    case kind_of<std::int64_t>: return Cell{std::bit_cast<std::int64_t>(stored.bits)};
    case kind_of<double>: return Cell{std::bit_cast<double>(stored.bits)};
    case kind_of<std::string>: return Cell{texts[stored.bits]};
    case kind_of<bool>: return Cell{stored.bits != 0};
    case kind_of<DateSerial>: return Cell{DateSerial{std::bit_cast<double>(stored.bits), stored.date1904}};
    case kind_of<DateTimeText>: return Cell{DateTimeText{texts[stored.bits]}};
    case kind_of<DurationText>: return Cell{DurationText{texts[stored.bits]}};
    case kind_of<CellError>: return Cell{static_cast<CellError>(stored.bits)};
    default: return Cell{};
    }
}

// The cell is taken by value, which lets the visitor move its text into the range.
void CellRange::append(Cell cell) {
    struct Visitor {
        CellRange &range;
        StoredCell text(std::string &&value, std::uint8_t kind) const {
            // The push comes first, so size() - 1 is the new text's index: with three texts
            // stored, the next gets 3.
            range.texts.push_back(std::move(value));
            return {range.texts.size() - 1, kind};
        }
        StoredCell operator()(EmptyCell) const { return {}; }
        StoredCell operator()(std::int64_t value) const {
            return {std::bit_cast<std::uint64_t>(value), kind_of<std::int64_t>};
        }
        // Copying the bits keeps a negative zero and a NaN's payload exactly.
        StoredCell operator()(double value) const { return {std::bit_cast<std::uint64_t>(value), kind_of<double>}; }
        StoredCell operator()(std::string &value) const { return text(std::move(value), kind_of<std::string>); }
        StoredCell operator()(bool value) const { return {value ? 1u : 0u, kind_of<bool>}; }
        StoredCell operator()(DateSerial date) const {
            return {std::bit_cast<std::uint64_t>(date.serial), kind_of<DateSerial>, date.date1904};
        }
        StoredCell operator()(DateTimeText &date) const { return text(std::move(date.text), kind_of<DateTimeText>); }
        StoredCell operator()(DurationText &duration) const {
            return text(std::move(duration.text), kind_of<DurationText>);
        }
        StoredCell operator()(CellError error) const { return {static_cast<std::uint64_t>(error), kind_of<CellError>}; }
    };
    cells.push_back(std::visit(Visitor{*this}, cell));
}

// `text` is an index into `texts`, not a text, so several cells can share one entry; it must be
// valid by the time the cell is read.
void CellRange::append_shown_text(std::size_t text) { cells.push_back({text, kind_of<std::string>}); }

}  // namespace morvex::workbook

// Building, copying and writing result rows; see result_rows.hpp. Invariant: the cell-value rules
// (safe integer range, non-finite reals, float digits) are applied in the append functions and
// nowhere else, and the writer writes each kind of cell exactly as JsonWriter writes its value.
#include "records/result_rows.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <utility>

#include "records/float_text.hpp"
#include "records/json_writer.hpp"

namespace morvex::records {
namespace {

// Holds a table as one flat array of cells, row after row, whose texts lie in separate heap blocks
// or in buffers kept alive beside them. The append functions add cells from left to right and
// end_row closes the row, so cell c of row r is found at r * width_ + c. A text is usually scanned
// once on its way in, and the mark left on its cell decides how the writer prints it. Cells hold
// bare pointers to their texts, so a copy gives each text a new home, while moves and merges carry
// the storage along.
constexpr std::int64_t max_safe_integer = 9007199254740991;

// Blocks grow from small, so a one-row answer stays small, to the largest size; a text over a
// quarter of that gets a block of its own, so at most a quarter of a block is ever left unused.
constexpr std::size_t first_block_bytes = 1024;
constexpr std::size_t largest_block_bytes = std::size_t{64} * 1024;

// Room for the JSON text of any integer cell.
constexpr std::size_t integer_digits = 24;

void append_integer_text(std::string &out, std::int64_t value) {
    char digits[integer_digits];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

// An invalid text is marked unchecked, which sends it through append_json_string at writing time,
// where its bad bytes are replaced.
Cell::TextCheck check_of(TextShape shape) {
    switch (shape) {
    case TextShape::plain: return Cell::TextCheck::plain;
    case TextShape::needs_escapes: return Cell::TextCheck::valid_utf8;
    case TextShape::invalid_utf8: break;
    }
    return Cell::TextCheck::unchecked;
}

void write_text(std::string &out, const Cell &cell) {
    switch (cell.text_check()) {
    case Cell::TextCheck::plain:
        out.push_back('"');
        out.append(cell.text());
        out.push_back('"');
        return;
    case Cell::TextCheck::valid_utf8: append_valid_json_string(out, cell.text()); return;
    case Cell::TextCheck::unchecked: append_json_string(out, cell.text()); return;
    }
}

// A json cell goes out exactly as stored. A non-finite real can only come from append_value, since
// append_real stores such a value as text.
void write_cell(std::string &out, const Cell &cell) {
    switch (cell.kind()) {
    case CellKind::null: out.append("null", 4); return;
    case CellKind::boolean:
        if (cell.boolean()) {
            out.append("true", 4);
        } else {
            out.append("false", 5);
        }
        return;
    case CellKind::integer: append_integer_text(out, cell.integer()); return;
    case CellKind::real:
        if (std::isfinite(cell.real())) {
            append_shortest_float(out, cell.real());
        } else {
            out.append("null", 4);
        }
        return;
    case CellKind::text: write_text(out, cell); return;
    case CellKind::json: out.append(cell.text()); return;
    }
}

}  // namespace

// The blocks stay where they are on the heap, so pointers into them survive the move. The source's
// free space is reset with them, or its next allocate would hand out bytes of a block it no longer
// owns.
ResultRows::TextBlocks::TextBlocks(TextBlocks &&other) noexcept
    : blocks_(std::move(other.blocks_)),
      free_(std::exchange(other.free_, nullptr)),
      left_(std::exchange(other.left_, 0)),
      next_block_(std::exchange(other.next_block_, 0)) {}

ResultRows::TextBlocks &ResultRows::TextBlocks::operator=(TextBlocks &&other) noexcept {
    blocks_ = std::move(other.blocks_);
    free_ = std::exchange(other.free_, nullptr);
    left_ = std::exchange(other.left_, 0);
    next_block_ = std::exchange(other.next_block_, 0);
    return *this;
}

// Returns `size` uninitialised bytes whose address stays fixed while the block lives, because only
// the list of blocks is ever reallocated. A size of 0 on a fresh object returns null, which is why
// callers skip memcpy for empty texts.
char *ResultRows::TextBlocks::allocate(std::size_t size) {
    if (size > left_) {
        // Over 16384 bytes: the text gets an exact block, and the current block stays in use for
        // the small texts that follow.
        if (size > largest_block_bytes / 4) {
            blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
            return blocks_.back().get();
        }
        // With no block yet, a text of 3000 bytes doubles 1024 to 4096, and the next block will be
        // 8192. The size is at most 16384 here, so the doubling cannot pass the largest block
        // size.
        std::size_t block = std::max(next_block_, first_block_bytes);
        while (block < size) block *= 2;
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
        free_ = blocks_.back().get();
        left_ = block;
        next_block_ = std::min(block * 2, largest_block_bytes);
    }
    char *start = free_;
    free_ += size;
    left_ -= size;
    return start;
}

// Takes over the blocks without copying a byte, so cells pointing into them stay valid. This
// object goes on filling its own current block; the unused rest of the other's is given up.
void ResultRows::TextBlocks::adopt(TextBlocks &&other) {
    blocks_.reserve(blocks_.size() + other.blocks_.size());
    for (auto &block : other.blocks_) blocks_.push_back(std::move(block));
    other = TextBlocks();
}

// The copied cells still point into the other table's storage, so each text is copied into this
// table's blocks. That covers static and kept texts too, which is why kept_buffers_ need not be
// copied.
ResultRows::ResultRows(const ResultRows &other)
    : cells_(other.cells_), width_(other.width_), rows_(other.rows_), text_bytes_(other.text_bytes_) {
    for (auto &cell : cells_) {
        if (cell.kind_ != CellKind::text && cell.kind_ != CellKind::json) continue;
        char *home = texts_.allocate(cell.size_);
        if (cell.size_ > 0) std::memcpy(home, cell.value_.text, cell.size_);
        cell.value_.text = home;
    }
}

ResultRows &ResultRows::operator=(const ResultRows &other) {
    // The copy is complete before anything here changes, so a failed allocation leaves this table
    // as it was.
    if (this != &other) *this = ResultRows(other);
    return *this;
}

// Text pointers stay valid because blocks and kept buffers move along with the cells. The source
// keeps its width and becomes an empty table that can be filled again.
ResultRows::ResultRows(ResultRows &&other) noexcept
    : cells_(std::move(other.cells_)),
      texts_(std::move(other.texts_)),
      kept_buffers_(std::move(other.kept_buffers_)),
      width_(other.width_),
      rows_(std::exchange(other.rows_, 0)),
      text_bytes_(std::exchange(other.text_bytes_, 0)) {
    other.cells_.clear();
}

ResultRows &ResultRows::operator=(ResultRows &&other) noexcept {
    cells_ = std::move(other.cells_);
    other.cells_.clear();
    texts_ = std::move(other.texts_);
    kept_buffers_ = std::move(other.kept_buffers_);
    width_ = other.width_;
    rows_ = std::exchange(other.rows_, 0);
    text_bytes_ = std::exchange(other.text_bytes_, 0);
    return *this;
}

// The first row sets the width. end_row fits the others to it: with a first row of two cells, a
// third cell in a later row is dropped.
ResultRows ResultRows::from_json(const std::vector<std::vector<nlohmann::json>> &rows) {
    ResultRows table(rows.empty() ? 0 : rows.front().size());
    table.reserve(rows.size());
    for (const auto &row : rows) {
        for (const auto &cell : row) table.append_value(cell);
        table.end_row();
    }
    return table;
}

// `rows` is the total expected in the table, not a number to add to those already there.
void ResultRows::reserve(std::size_t rows) { cells_.reserve(rows * width_); }

// The reference holds only until the next cell is added, since the array may then move.
Cell &ResultRows::push(CellKind kind) {
    Cell &cell = cells_.emplace_back();
    cell.kind_ = kind;
    return cell;
}

// Stores the pointer without copying, so the bytes must outlive the table's use of them. The size
// is checked before a cell is added, because the cell keeps it in 32 bits; a refused text leaves
// no cell behind.
Cell &ResultRows::push_text(CellKind kind, const char *text, std::size_t size, Cell::TextCheck check) {
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("A single value of 4 GiB or more cannot be shown.");
    Cell &cell = push(kind);
    cell.value_.text = text;
    cell.size_ = static_cast<std::uint32_t>(size);
    cell.check_ = check;
    text_bytes_ += size;
    return cell;
}

Cell &ResultRows::copy_text(CellKind kind, std::string_view text, Cell::TextCheck check) {
    char *home = texts_.allocate(text.size());
    if (!text.empty()) std::memcpy(home, text.data(), text.size());
    return push_text(kind, home, text.size(), check);
}

void ResultRows::append_null() { push(CellKind::null); }

void ResultRows::append_boolean(bool value) { push(CellKind::boolean).value_.boolean = value; }

void ResultRows::append_integer(std::int64_t value) {
    // Beyond 2^53 - 1 in either direction a double cannot hold every integer, so a reader that
    // uses doubles would round. 9007199254740992 is therefore stored as text, with its source
    // marked as integer to tell it from a real text.
    if (value >= -max_safe_integer && value <= max_safe_integer) {
        push(CellKind::integer).value_.integer = value;
        return;
    }
    char digits[integer_digits];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    copy_text(CellKind::text, {digits, static_cast<std::size_t>(end - digits)}, Cell::TextCheck::plain).source_ =
        Cell::TextSource::integer;
}

void ResultRows::append_unsigned(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(max_safe_integer)) {
        push(CellKind::integer).value_.integer = static_cast<std::int64_t>(value);
        return;
    }
    char digits[integer_digits];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    copy_text(CellKind::text, {digits, static_cast<std::size_t>(end - digits)}, Cell::TextCheck::plain).source_ =
        Cell::TextSource::integer;
}

void ResultRows::append_real(double value) {
    if (std::isfinite(value)) {
        push(CellKind::real).value_.real = value;
        return;
    }
    // Static text: the table needs no copy of its own.
    const char *text = non_finite_text(value);
    push_text(CellKind::text, text, std::strlen(text), Cell::TextCheck::plain).source_ = Cell::TextSource::real;
}

void ResultRows::append_float(float value) {
    // NaN and the infinities skip the widening and reach append_real's text branch as they are.
    append_real(std::isfinite(value) ? widened_shortest(value) : static_cast<double>(value));
}

void ResultRows::append_text(std::string_view text) { copy_text(CellKind::text, text, check_of(scan_text(text))); }

void ResultRows::keep_alive(std::shared_ptr<const void> buffer) { kept_buffers_.push_back(std::move(buffer)); }

// Points into the caller's buffer instead of copying. That buffer must be handed to keep_alive or
// otherwise outlive the table, and its bytes must not change after this scan, because the writer
// relies on the mark.
void ResultRows::append_kept_text(std::string_view text) {
    push_text(CellKind::text, text.data(), text.size(), check_of(scan_text(text)));
}

// On false no cell has been added, so the caller can still fill the same column in another way.
bool ResultRows::append_text_if_valid(std::string_view text) {
    const TextShape shape = scan_text(text);
    if (shape == TextShape::invalid_utf8) return false;
    copy_text(CellKind::text, text, check_of(shape));
    return true;
}

// The caller must write exactly `size` bytes to the returned place before the table is read or
// copied. Nothing can be scanned yet, so the cell is marked unchecked and the check happens at
// writing.
char *ResultRows::append_text_in_place(std::size_t size, Cell::TextSource source) {
    char *home = texts_.allocate(size);
    push_text(CellKind::text, home, size, Cell::TextCheck::unchecked).source_ = source;
    return home;
}

// The text must be one complete JSON value: it is not checked here and goes into the answer as it
// stands.
void ResultRows::append_json(std::string_view compact_json) {
    copy_text(CellKind::json, compact_json, Cell::TextCheck::unchecked);
}

void ResultRows::append_value(const nlohmann::json &value) {
    using Type = nlohmann::json::value_t;
    switch (value.type()) {
    case Type::boolean: append_boolean(value.get<bool>()); return;
    // Unlike append_integer, this keeps a JSON integer a number whatever its size.
    case Type::number_integer: push(CellKind::integer).value_.integer = value.get<std::int64_t>(); return;
    case Type::number_unsigned:
        if (value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            push(CellKind::integer).value_.integer = value.get<std::int64_t>();
            return;
        }
        // Above the signed 64-bit maximum, as with 9223372036854775808, the number does not fit an
        // integer cell and is stored as JSON text below.
        break;
    case Type::number_float: push(CellKind::real).value_.real = value.get<double>(); return;
    case Type::string: append_text(value.get_ref<const std::string &>()); return;
    case Type::null:
    case Type::discarded: append_null(); return;
    case Type::array:
    case Type::object:
    case Type::binary: break;
    }
    // Through the answer writer, which cannot throw on a text that is not valid UTF-8.
    std::string text;
    JsonWriter(text).value(value);
    append_json(text);
}

// Restores the rule that cells_ holds rows_ * width_ cells, which the writer's walk depends on.
// With width 3 and two finished rows the array becomes 9 cells: missing ones are added as default
// cells, surplus ones cut off.
void ResultRows::end_row() {
    cells_.resize((rows_ + 1) * width_);
    ++rows_;
}

// Both tables must have the same width and no half-filled row, as neither is checked. The cells
// are copied with their pointers, which stay valid because blocks and kept buffers change owner as
// well.
void ResultRows::append_rows(ResultRows &&other) {
    cells_.insert(cells_.end(), other.cells_.begin(), other.cells_.end());
    texts_.adopt(std::move(other.texts_));
    for (auto &buffer : other.kept_buffers_) kept_buffers_.push_back(std::move(buffer));
    rows_ += other.rows_;
    text_bytes_ += other.text_bytes_;
    // Drops the other's cells, whose texts now belong to this table, and leaves it empty at this
    // width.
    other = ResultRows(width_);
}

void ResultRows::append_row(RowView row) {
    // A row of this very table moves when the cell array grows, so it is found again afterwards.
    const std::less<const Cell *> before;
    // std::less orders pointers even into unrelated arrays, which the plain < operator does not
    // promise.
    const bool own = !cells_.empty() && !before(row.data(), cells_.data()) &&
                     before(row.data(), cells_.data() + cells_.size());
    const std::size_t offset = own ? static_cast<std::size_t>(row.data() - cells_.data()) : 0;
    // Reserving everything first means that no push in the loop moves the array, so the view taken
    // again below stays valid to the end.
    cells_.reserve(cells_.size() + row.size());
    if (own) row = RowView(cells_.data() + offset, row.size());
    for (const Cell &cell : row) {
        if (cell.kind_ == CellKind::text || cell.kind_ == CellKind::json) {
            // Texts are copied into this table's own blocks, so the source row may go away
            // afterwards. Check and source marks come along, which saves a second scan.
            copy_text(cell.kind_, cell.text(), cell.check_).source_ = cell.source_;
        } else {
            cells_.push_back(cell);
        }
    }
    end_row();
}

void write_json(JsonWriter &writer, const ResultRows &rows) {
    // The size reserved next is an estimate: 2 rows of 3 cells with 20 text bytes give 20 + 72 + 6
    // + 2 = 100. Escapes may need more, and the string then grows as usual.
    std::string &out = writer.begin_raw_value();
    // Quotes and commas, and a typical number's digits for every other cell.
    out.reserve(out.size() + rows.text_bytes_ + rows.cells_.size() * 12 + rows.rows_ * 3 + 2);
    out.push_back('[');
    // One pointer runs through all rows without being reset, which works because end_row leaves
    // each row exactly width_ cells long.
    const Cell *cell = rows.cells_.data();
    for (std::size_t row = 0; row < rows.rows_; ++row) {
        if (row > 0) out.push_back(',');
        out.push_back('[');
        for (std::size_t column = 0; column < rows.width_; ++column, ++cell) {
            if (column > 0) out.push_back(',');
            // The common case inline: a text that goes between the quotes as it is.
            if (cell->kind() == CellKind::text && cell->text_check() == Cell::TextCheck::plain) {
                out.push_back('"');
                out.append(cell->text());
                out.push_back('"');
            } else {
                write_cell(out, *cell);
            }
        }
        out.push_back(']');
    }
    out.push_back(']');
}

nlohmann::json json_of(const Cell &cell) {
    switch (cell.kind()) {
    case CellKind::null: return nullptr;
    case CellKind::boolean: return cell.boolean();
    case CellKind::integer: return cell.integer();
    case CellKind::real: return cell.real();
    // The bytes are taken as stored; invalid UTF-8 is not replaced here as it is in the answer.
    case CellKind::text: return std::string(cell.text());
    // Parsing is set not to throw: a text that is not valid JSON comes back as a discarded value.
    case CellKind::json: return nlohmann::json::parse(cell.text(), nullptr, false);
    }
    return nullptr;
}

std::vector<nlohmann::json> json_of(RowView row) {
    std::vector<nlohmann::json> cells;
    cells.reserve(row.size());
    for (const Cell &cell : row) cells.push_back(json_of(cell));
    return cells;
}

std::vector<std::vector<nlohmann::json>> json_of(const ResultRows &rows) {
    std::vector<std::vector<nlohmann::json>> table;
    table.reserve(rows.size());
    for (RowView row : rows) table.push_back(json_of(row));
    return table;
}

// Compares values, not storage: check and source marks play no part, and nlohmann::json counts the
// integer 1 and the float 1.0 as equal.
bool operator==(const ResultRows &rows, const std::vector<std::vector<nlohmann::json>> &expected) {
    return json_of(rows) == expected;
}

std::ostream &operator<<(std::ostream &out, const Cell &cell) {
    std::string text;
    write_cell(text, cell);
    return out << text;
}

std::ostream &operator<<(std::ostream &out, const ResultRows &rows) {
    std::string text;
    JsonWriter writer(text);
    write_json(writer, rows);
    return out << text;
}

}  // namespace morvex::records

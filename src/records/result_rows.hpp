// The rows of a result as the drivers fill them and the answers write them: one flat array of
// 16-byte cells, row after row, with the bytes of texts in large owned blocks, so a cell costs no
// allocation of its own. The cell-value rules every driver shares are applied here, when a cell is
// appended. Invariant: every row holds exactly width() cells, and a text cell points into this
// table's own blocks, at static text, or into a buffer the table keeps alive, never into memory it
// does not own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvex::records {

class JsonWriter;

enum class CellKind : std::uint8_t {
    null,
    boolean,
    integer,  // always written as a JSON integer
    real,     // a finite double; one that is not finite (only from append_value) is written as null
    text,
    json,  // a nested JSON document already rendered as compact text, written as it is
};

class Cell {
public:
    // What a text is known to need on its way into the answer.
    enum class TextCheck : std::uint8_t {
        unchecked,
        valid_utf8,  // escapes, but its UTF-8 need not be checked again
        plain,       // valid UTF-8 with nothing to escape: written between quotes as it is
    };

    // What a text cell's text stands for: a text, or the text form of a value that no JSON value
    // holds as itself. Writers that can say such a value in their own terms (an SQL export's byte
    // literal) look here; every other reader sees the text alone.
    enum class TextSource : std::uint8_t {
        text,
        bytes,           // the driver's hexadecimal literal of binary data
        undecoded_text,  // the same literal of a text's bytes that are not UTF-8
        real,            // "NaN", "Infinity" or "-Infinity"
        integer,         // the decimal digits of an integer past plus or minus 2^53 - 1
    };

    CellKind kind() const { return kind_; }
    TextSource text_source() const { return source_; }
    bool boolean() const { return value_.boolean; }
    std::int64_t integer() const { return value_.integer; }
    double real() const { return value_.real; }
    // The text of a text cell, or the JSON text of a json cell.
    std::string_view text() const { return {value_.text, size_}; }
    TextCheck text_check() const { return check_; }

private:
    friend class ResultRows;

    union Value {
        bool boolean;
        std::int64_t integer = 0;
        double real;
        const char *text;
    } value_;
    std::uint32_t size_ = 0;
    CellKind kind_ = CellKind::null;
    TextCheck check_ = TextCheck::unchecked;
    TextSource source_ = TextSource::text;
};
static_assert(sizeof(Cell) == 16);

using RowView = std::span<const Cell>;

class ResultRows {
public:
    explicit ResultRows(std::size_t width = 0) : width_(width) {}
    ResultRows(const ResultRows &other);
    ResultRows &operator=(const ResultRows &other);
    ResultRows(ResultRows &&other) noexcept;
    ResultRows &operator=(ResultRows &&other) noexcept;
    ~ResultRows() = default;

    // A table of cells that are already JSON values, taken as they are (no cell rule applies);
    // the width is that of the first row. For tests and for values built as JSON.
    static ResultRows from_json(const std::vector<std::vector<nlohmann::json>> &rows);

    std::size_t width() const { return width_; }
    std::size_t size() const { return rows_; }
    bool empty() const { return rows_ == 0; }
    void reserve(std::size_t rows);

    RowView operator[](std::size_t row) const { return {cells_.data() + row * width_, width_}; }

    class Iterator {
    public:
        using value_type = RowView;
        using difference_type = std::ptrdiff_t;
        Iterator() = default;
        Iterator(const ResultRows *rows, std::size_t row) : rows_(rows), row_(row) {}
        RowView operator*() const { return (*rows_)[row_]; }
        Iterator &operator++() {
            ++row_;
            return *this;
        }
        Iterator operator++(int) {
            auto before = *this;
            ++row_;
            return before;
        }
        bool operator==(const Iterator &other) const { return row_ == other.row_; }

    private:
        const ResultRows *rows_ = nullptr;
        std::size_t row_ = 0;
    };
    Iterator begin() const { return {this, 0}; }
    Iterator end() const { return {this, rows_}; }

    // Building the next row: its cells in column order, then end_row().
    void append_null();
    void append_boolean(bool value);
    // Integers beyond plus or minus 2^53 - 1 become their decimal text, which JSON readers keep exact.
    void append_integer(std::int64_t value);
    void append_unsigned(std::uint64_t value);
    // NaN and the infinities become the texts "NaN", "Infinity" and "-Infinity".
    void append_real(double value);
    // Keeps the float's own shortest digits: 0.1f is written 0.1, not 0.10000000149011612.
    void append_float(float value);
    // Text that is not valid UTF-8 is written with U+FFFD in place of each bad byte.
    void append_text(std::string_view text);
    // Keeps `buffer` alive with the table, so that texts inside it can be appended without a copy.
    void keep_alive(std::shared_ptr<const void> buffer);
    // Like append_text, for a text that lies inside a buffer given to keep_alive.
    void append_kept_text(std::string_view text);
    // Appends the text only when it is valid UTF-8; answers whether it did.
    bool append_text_if_valid(std::string_view text);
    // Room for a text of exactly `size` bytes that the caller writes in place (a blob's hexadecimal
    // digits with their literal's prefix, say); valid until the next append.
    char *append_text_in_place(std::size_t size, Cell::TextSource source = Cell::TextSource::text);
    // A nested document (a map, a list, a record) as compact JSON text, written as it is.
    void append_json(std::string_view compact_json);
    // A cell that is already a JSON value, taken as it is (no cell rule applies).
    void append_value(const nlohmann::json &value);
    // Pads the row with null up to width() or cuts it there.
    void end_row();

    // A copy of a row of this table or another one of the same width.
    void append_row(RowView row);
    // Every row of `other`, a table of the same width, after this table's rows; its texts change
    // owner instead of being copied.
    void append_rows(ResultRows &&other);

private:
    friend void write_json(JsonWriter &writer, const ResultRows &rows);

    // Text bytes in blocks that never move, so a cell's pointer survives the growth of the table.
    class TextBlocks {
    public:
        TextBlocks() = default;
        TextBlocks(TextBlocks &&other) noexcept;
        TextBlocks &operator=(TextBlocks &&other) noexcept;
        char *allocate(std::size_t size);
        // Takes over the blocks of `other`, whose texts keep their addresses.
        void adopt(TextBlocks &&other);

    private:
        std::vector<std::unique_ptr<char[]>> blocks_;
        char *free_ = nullptr;
        std::size_t left_ = 0;
        std::size_t next_block_ = 0;
    };

    Cell &push(CellKind kind);
    // `text` lives in the blocks or in static storage.
    Cell &push_text(CellKind kind, const char *text, std::size_t size, Cell::TextCheck check);
    Cell &copy_text(CellKind kind, std::string_view text, Cell::TextCheck check);

    std::vector<Cell> cells_;
    TextBlocks texts_;
    std::vector<std::shared_ptr<const void>> kept_buffers_;
    std::size_t width_ = 0;
    std::size_t rows_ = 0;
    std::size_t text_bytes_ = 0;  // of every text and json cell: the answer's size is estimated from it
};

// Writes the rows as a JSON array of arrays.
void write_json(JsonWriter &writer, const ResultRows &rows);

// JSON documents of the cells, for tests and the rare consumer that needs them.
nlohmann::json json_of(const Cell &cell);
std::vector<nlohmann::json> json_of(RowView row);
std::vector<std::vector<nlohmann::json>> json_of(const ResultRows &rows);

// Compares the cells' JSON documents with nlohmann's own ==.
bool operator==(const ResultRows &rows, const std::vector<std::vector<nlohmann::json>> &expected);

// The JSON text, for test failures and logs.
std::ostream &operator<<(std::ostream &out, const Cell &cell);
std::ostream &operator<<(std::ostream &out, const ResultRows &rows);

}  // namespace morvex::records

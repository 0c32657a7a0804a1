// The cells of a slice of import rows for a driver that binds values instead of writing literals:
// read straight from the rows' JSON text, without building documents, and a text without escapes
// not even copied. Invariant: a text cell holds exactly the string a document of its row holds
// (the rows' text was parsed whole when the rows were made, so only valid JSON is read here).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/import_rows.hpp"

namespace morvex::db {

// What a cell's JSON value is, as far as binding it goes: a number, an array or an object is `other`.
enum class ImportCellKind : std::uint8_t { text, null, boolean_true, boolean_false, other };

ImportCellKind import_cell_kind(const records::Json &value);

class ImportCells {
public:
    // Reads rows first .. first + count (cut at the end), replacing what was read before. The
    // cells stay valid while `rows` lives and until the next read.
    void read(const records::ImportRows &rows, std::size_t first, std::size_t count);

    std::size_t row_count() const { return row_starts_.empty() ? 0 : row_starts_.size() - 1; }
    std::size_t width(std::size_t row) const { return row_starts_[row + 1] - row_starts_[row]; }
    ImportCellKind kind(std::size_t row, std::size_t column) const { return cell(row, column).kind; }
    // The string of a text cell; empty for any other kind.
    std::string_view text(std::size_t row, std::size_t column) const { return cell(row, column).text; }

private:
    struct Cell {
        ImportCellKind kind = ImportCellKind::other;
        std::string_view text;
    };
    const Cell &cell(std::size_t row, std::size_t column) const { return cells_[row_starts_[row] + column]; }
    void read_text_row(std::string_view row);

    // A text that held escapes, decoded into decoded_: its cell points there once decoded_ is whole.
    struct Decoded {
        std::size_t cell;
        std::size_t offset;
        std::size_t size;
    };

    std::vector<Cell> cells_;
    std::vector<std::size_t> row_starts_;  // each row's first cell, and the end of the last row
    std::string decoded_;
    std::vector<Decoded> decoded_cells_;
    std::vector<records::ImportRows::Row> documents_;  // the rows, when they are held as documents
};

}  // namespace morvex::db

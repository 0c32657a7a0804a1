// Import cells read from the rows' JSON text or documents; see import_cells.hpp.
#include "db/import_cells.hpp"

#include <algorithm>

#include "records/json_scan.hpp"
#include "util/sql/text_model.hpp"

namespace morvex::db {
namespace {

// Decodes the escapes of the string whose body starts at `at` into `out`; answers the byte after
// its closing quote. The text is valid JSON: every escape is whole, and a \u of a high surrogate
// is followed by the \u of a low one.
std::size_t decode_string(std::string_view row, std::size_t at, std::string &out) {
    for (;;) {
        const char c = row[at];
        if (c == '"') return at + 1;
        if (c != '\\') {
            // Bytes are copied one at a time, which keeps multi-byte UTF-8 intact: no byte of such
            // a sequence equals a quote or a backslash.
            out += c;
            ++at;
            continue;
        }
        const char escaped = row[at + 1];
        at += 2;
        switch (escaped) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            unsigned code_point = *records::json_unicode_escape(row, at - 2);
            at += 4;
            if (code_point >= 0xD800 && code_point <= 0xDBFF) {
                const unsigned low = *records::json_unicode_escape(row, at);
                at += 6;
                // Each surrogate carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                // 0x200 = 0x1F600.
                code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
            }
            util::sql::append_utf8(out, code_point);
            break;
        }
        default: out += escaped; break;  // '"', '\\' and '/' stand for themselves
        }
    }
}

}  // namespace

ImportCellKind import_cell_kind(const records::Json &value) {
    if (value.is_string()) return ImportCellKind::text;
    if (value.is_null()) return ImportCellKind::null;
    if (value.is_boolean()) return value.get<bool>() ? ImportCellKind::boolean_true : ImportCellKind::boolean_false;
    return ImportCellKind::other;
}

// Drops the previous read's cells, then refills them. Texts are views into the row text,
// `documents_` or `decoded_`, so they last only until the next read, and `rows` must outlive those
// taken from its text.
void ImportCells::read(const records::ImportRows &rows, std::size_t first, std::size_t count) {
    cells_.clear();
    row_starts_.clear();
    decoded_.clear();
    decoded_cells_.clear();
    documents_.clear();
    // Capping count before the addition keeps a huge count from wrapping: with 5 rows, first 2 and
    // the largest count, the end is min(5, 2 + 5) = 5.
    const std::size_t end = std::min(rows.size(), first + std::min(count, rows.size()));
    if (first >= end) return;
    // The first row's form decides for the whole range.
    if (!rows.row_text(first)) {
        // The slice is kept in a member because the text cells point into its strings.
        documents_ = rows.slice(first, end - first);
        for (const auto &row : documents_) {
            row_starts_.push_back(cells_.size());
            for (const auto &value : row) {
                const ImportCellKind kind = import_cell_kind(value);
                cells_.push_back({kind, kind == ImportCellKind::text
                                            ? std::string_view(value.get_ref<const std::string &>())
                                            : std::string_view()});
            }
        }
    } else {
        for (std::size_t r = first; r < end; ++r) {
            row_starts_.push_back(cells_.size());
            read_text_row(*rows.row_text(r));
        }
    }
    // A closing entry, so that each row ends where the next starts: two rows of three cells give
    // 0, 3, 6. An empty range returns earlier and has no entry at all.
    row_starts_.push_back(cells_.size());
    // decoded_ is whole now: its texts no longer move.
    for (const auto &decoded : decoded_cells_)
        cells_[decoded.cell].text = std::string_view(decoded_).substr(decoded.offset, decoded.size);
}

// Relies on the row being a valid JSON array, since the scans check no bounds.
void ImportCells::read_text_row(std::string_view row) {
    std::size_t at = records::skip_json_whitespace(row, 1);  // past the row's '['
    while (row[at] != ']') {
        const char first = row[at];
        Cell cell;
        if (first == '"') {
            const std::size_t body = at + 1;
            std::size_t stop = body;
            while (row[stop] != '"' && row[stop] != '\\') ++stop;
            cell.kind = ImportCellKind::text;
            if (row[stop] == '"') {
                cell.text = row.substr(body, stop - body);
                at = stop + 1;
            } else {
                // An escape was met, so the string is decoded again from its start. Only its
                // offset is noted, because later appends may reallocate `decoded_`; `read` sets
                // the view at the end.
                const std::size_t offset = decoded_.size();
                at = decode_string(row, body, decoded_);
                // `cells_.size()` is the index this cell gets from the push below.
                decoded_cells_.push_back({cells_.size(), offset, decoded_.size() - offset});
            }
        } else if (first == 'n' || first == 't' || first == 'f') {
            cell.kind = first == 'n'   ? ImportCellKind::null
                        : first == 't' ? ImportCellKind::boolean_true
                                       : ImportCellKind::boolean_false;
            at += first == 'f' ? 5 : 4;
        } else {
            at = *records::json_value_end(row, at);
        }
        cells_.push_back(cell);
        at = records::skip_json_whitespace(row, at);
        if (row[at] == ',') at = records::skip_json_whitespace(row, at + 1);
    }
}

}  // namespace morvex::db

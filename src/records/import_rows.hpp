// The rows of an import request. A large import arrives as one JSON array of rows, and one document
// value per cell would cost many times its text; so the bridge keeps the array's text and each row's
// place in it, and the driver reads the rows a slice at a time, each slice parsed only when asked
// for. Rows built as documents (tests, a payload that was parsed whole) are held as they are.
// Invariant: every row of the text was parsed once when the rows were made (it is an array, within
// the nesting cap), so a slice parses without failing, to what the whole payload would have held.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "records/json_read.hpp"

namespace morvex::records {

class ImportRows {
public:
    using Row = std::vector<Json>;

    ImportRows() = default;
    // Rows already held as documents, taken as they are; not explicit, so tests pass row tables.
    ImportRows(std::vector<Row> rows);
    // The text of a JSON array of arrays; a refusal when it is not one (its text is not quoted).
    static Result<ImportRows> from_array_text(std::string text);

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // The bytes of JSON text held for the rows (none for rows held as documents).
    std::size_t text_bytes() const { return text_ ? text_->text.size() : 0; }
    // Rows first .. first + count (cut at the end), as documents; numbers beyond 64 bits kept whole.
    std::vector<Row> slice(std::size_t first, std::size_t count) const;
    // The JSON text of row `index` (in range), for a look at it cheaper than parsing it; none for
    // rows held as documents.
    std::optional<std::string_view> row_text(std::size_t index) const;

    friend bool operator==(const ImportRows &left, const ImportRows &right) {
        return left.slice(0, left.size()) == right.slice(0, right.size());
    }

private:
    struct Text {
        std::string text;
        std::vector<std::pair<std::size_t, std::size_t>> rows;  // each row's first byte and its end
    };

    // Shared, so that copying a request copies no rows.
    std::shared_ptr<const std::vector<Row>> documents_;
    std::shared_ptr<const Text> text_;
};

template <>
struct JsonReader<ImportRows> {
    static std::string expected() { return JsonReader<std::vector<ImportRows::Row>>::expected(); }
    static ReadStatus read(const Json &json, ImportRows &out) {
        std::vector<ImportRows::Row> rows;
        if (auto status = JsonReader<std::vector<ImportRows::Row>>::read(json, rows); !status) return status;
        out = ImportRows(std::move(rows));
        return {};
    }
};

}  // namespace morvex::records

// Import cells read straight from the rows' JSON text hold what documents of the same rows hold:
// every escape, surrogate pairs, NUL, whitespace between tokens, and kinds for what is not bound.
#include <gtest/gtest.h>

#include "db/import_cells.hpp"
#include "records/json_text.hpp"

namespace morvex::db {
namespace {

// The cells of a row as documents give them, to compare with what was read.
std::vector<std::pair<ImportCellKind, std::string>> expected_cells(const records::ImportRows::Row &row) {
    std::vector<std::pair<ImportCellKind, std::string>> cells;
    for (const auto &value : row)
        cells.emplace_back(import_cell_kind(value), value.is_string() ? value.get<std::string>() : std::string());
    return cells;
}

std::vector<std::pair<ImportCellKind, std::string>> read_cells(const ImportCells &cells, std::size_t row) {
    std::vector<std::pair<ImportCellKind, std::string>> read;
    for (std::size_t k = 0; k < cells.width(row); ++k)
        read.emplace_back(cells.kind(row, k), std::string(cells.text(row, k)));
    return read;
}

TEST(ImportCells, TextRowsReadAsTheirDocumentsHoldThem) {
    const std::string text = R"([
        ["plain", "", null, true, false],
        [ "q\"uote" , "back\\slash\/", "\b\f\n\r\t", "a\u0000b", "\u00fcber \u20ac \ud83d\ude00 Zürich" ],
        [],
        [1, -2.5e3, 18446744073709551616, [1, "x"], {"a": "b"}, "after"],
        ["\u0041\u00e9", "\ud800\udc00\udbff\udfff", "tail\\"]
    ])";
    auto rows = records::ImportRows::from_array_text(text);
    ASSERT_TRUE(rows) << rows.message();
    const auto documents = rows->slice(0, rows->size());
    const records::ImportRows as_documents(documents);
    for (const records::ImportRows *held : {static_cast<const records::ImportRows *>(&*rows), &as_documents}) {
        for (std::size_t first = 0; first < documents.size(); ++first) {
            ImportCells cells;
            cells.read(*held, first, 3);
            ASSERT_EQ(cells.row_count(), std::min<std::size_t>(3, documents.size() - first));
            for (std::size_t r = 0; r < cells.row_count(); ++r) {
                SCOPED_TRACE(testing::Message() << "row " << first + r);
                EXPECT_EQ(read_cells(cells, r), expected_cells(documents[first + r]));
            }
        }
    }
    ImportCells past_the_end;
    past_the_end.read(*rows, documents.size(), 10);
    EXPECT_EQ(past_the_end.row_count(), 0u);
}

}  // namespace
}  // namespace morvex::db

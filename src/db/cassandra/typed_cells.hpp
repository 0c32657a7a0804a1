// Reading the driver's own lookups (schema and role tables, counts) as rows of fixed column types:
// a result is first checked to have the expected column types as a whole, then each cell is read
// as its type; a cell that is null or of another kind reads as nothing, and the caller skips that
// row.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "db/cassandra/cql/wire/result_message.hpp"

namespace morvex::db::cassandra {

// text and ascii count as text; the collections hold text.
enum class CellType { Text, Boolean, Int, BigInt, TextList, TextMap };

// Whether the result has exactly these column types, in this order.
bool has_cell_types(const cql::Rows &rows, std::initializer_list<CellType> types);

std::optional<std::string> text_cell(const cql::OptionalValue &cell);
std::optional<bool> boolean_cell(const cql::OptionalValue &cell);
std::optional<std::int32_t> int_cell(const cql::OptionalValue &cell);
std::optional<std::int64_t> bigint_cell(const cql::OptionalValue &cell);
std::optional<std::vector<std::string>> text_list_cell(const cql::OptionalValue &cell);
// The entries in the order received.
std::optional<std::vector<std::pair<std::string, std::string>>> text_map_cell(const cql::OptionalValue &cell);

// What `read` makes of each row of `rows` that decodes and reads (`read` answers nothing for a row
// to skip); nothing at all when the result's columns are not of `types`.
template <class Read>
auto read_typed_rows(const cql::Rows &rows, std::initializer_list<CellType> types, Read read) {
    using Item = typename std::invoke_result_t<Read, const std::vector<cql::OptionalValue> &>::value_type;
    std::vector<Item> items;
    if (!has_cell_types(rows, types)) return items;
    for (std::size_t row = 0; row < rows.row_count(); ++row) {
        auto cells = rows.decode_row(row);
        if (!cells) continue;
        if (auto item = read(cells.value())) items.push_back(std::move(*item));
    }
    return items;
}

}  // namespace morvex::db::cassandra

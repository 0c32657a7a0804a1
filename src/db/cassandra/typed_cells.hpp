// Reading the driver's own lookups (schema and role tables, counts) as rows of fixed column types:
// a result is first checked to have the expected column types as a whole, then each cell is read
// as its type; a cell that is null or of another kind reads as nothing, and the caller skips that
// row.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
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

}  // namespace morvex::db::cassandra

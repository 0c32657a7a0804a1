// The text of INSERT statements from quoted names and literals, for change sets and imports.
// Invariant: every value is written by the caller's literal function; nothing here quotes or
// escapes, so the caller's quoting alone decides what reaches the server.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

namespace morvex::db {

using Json = nlohmann::json;

// The tuples of a multi-row INSERT, "(a, b), (c, d)", one per row, each value written by
// `literal`; appended to `sql`, so a caller builds one chunk's statement at a time.
void append_value_tuples(std::string &sql, std::span<const std::vector<Json>> rows,
                         const std::function<std::string(const Json &)> &literal);
// The same, `literal` also told the value's position in its row, for literals typed by their column.
void append_value_tuples(std::string &sql, std::span<const std::vector<Json>> rows,
                         const std::function<std::string(std::size_t, const Json &)> &literal);

// The type each of `columns` has in `types` (catalog type names by exact column name), by position;
// none for a name that `types` lacks. For import literals typed by their column.
std::vector<std::optional<std::string>> types_by_position(const std::unordered_map<std::string, std::string> &types,
                                                          std::span<const std::string> columns);

// One row's INSERT from quoted names and literals. A row that sets no column takes every default:
// "INSERT INTO t () VALUES ()" is no statement PostgreSQL or SQLite accepts.
std::string insert_row_statement(std::string_view table, std::span<const std::string> names,
                                 std::span<const std::string> values);

}  // namespace morvex::db

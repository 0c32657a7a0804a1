// SQLite cells to JSON (by the value's storage class; the declared type matters only for 0 and 1
// in a BOOLEAN column) and JSON back to SQLite literals (by the column's declared type), plus the
// identifier quoting of every SQLite statement. Invariant: a literal produced here can never end
// its string or statement early, whatever the value holds (quotes doubled, NUL spliced in).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"

struct sqlite3_stmt;

namespace morvex::db::sqlite {

using Json = nlohmann::json;

Json cell_to_json(sqlite3_stmt *row, int index);
// Exactly `width` values: the row's cells, padded with null or cut.
std::vector<Json> row_to_json(sqlite3_stmt *row, int width);

// Column name (exact) → declared type text.
using ColumnTypes = std::unordered_map<std::string, std::string>;

std::string quote_sqlite_ident(std::string_view name);
std::vector<std::string> quote_sqlite_idents(const std::vector<std::string> &names);
// "table"."column": how a column is written wherever an expression stands (WHERE, ORDER BY, the
// select list). The engine reads a lone double-quoted name that matches no column as a string, so
// "k" = 'k' would hold for every row; a qualified name names a column or fails "no such column".
std::string qualified_sqlite_column(std::string_view table, std::string_view column);
std::string sqlite_text_literal(std::string_view text);
std::string sqlite_literal(const Json &value);
// Fails only on a hex literal with an odd digit count in a binary column.
Result<std::string> sqlite_literal_for_column(const ColumnTypes &types, const std::string &column, const Json &value);

}  // namespace morvex::db::sqlite

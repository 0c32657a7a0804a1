// SQLite cells into result rows (by the value's storage class; the declared type matters only for
// 0 and 1 in a BOOLEAN column) and JSON back to SQLite literals (by the column's declared type),
// plus the identifier quoting of every SQLite statement. Invariant: a literal produced here can
// never end its string or statement early, whatever the value holds (quotes doubled, NUL spliced in).
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/result_rows.hpp"
#include "runtime/result.hpp"

struct sqlite3_stmt;

namespace morvex::db::sqlite {

using Json = nlohmann::json;

// Reads the rows of one statement, with what the cells need from the statement (its column count,
// which columns are declared BOOLEAN) looked up once. Build it at the statement's first row: the
// engine may recompile a statement on its first step.
class RowReader {
public:
    explicit RowReader(sqlite3_stmt *statement);
    // Appends the statement's current row: one cell per column, padded with null or cut to the
    // width of `rows`.
    void read(sqlite3_stmt *statement, records::ResultRows &rows) const;

private:
    std::vector<bool> declared_boolean_;  // one per result column
};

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

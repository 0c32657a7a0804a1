// T-SQL literals of JSON cell values and the statement texts built from them: change-set items, the
// THROW guards, column definitions and import INSERTs. Invariant: a literal from here is one token
// that cannot end early: a text is N'...' with every "'" doubled, bytes are 0x and hexadecimal digits,
// numbers are written bare only when they are plain decimal numbers.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/change_errors.hpp"
#include "records/column_definition.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mssql {

using Json = nlohmann::json;

// Column name (exact, case-sensitive) -> its type name from the catalog ("int", "varbinary", ...).
using ColumnTypes = std::unordered_map<std::string, std::string>;

// N'...' around the text with every "'" doubled: how a name or text reaches a statement as a value.
std::string mssql_unicode_literal(std::string_view text);

// NULL, 1 or 0, a number's JSON text, N'...' around a text or around an array's or object's compact
// JSON text.
std::string mssql_literal(const Json &value);
// As mssql_literal, except that a text for a numeric, binary or datetime column is written as that
// type reads it best. Fails only for a 0x literal with an odd number of digits for a binary column.
Result<std::string> mssql_literal_for_column(std::optional<std::string_view> column_type, const Json &value);

// "[column] = literal" per pair, each value typed by its column; the first failure is the result.
Result<std::vector<std::string>> mssql_assignments(const db::KeyPairs &pairs, const ColumnTypes &types);
// The typed literal per pair, in pair order; the first failure is the result.
Result<std::vector<std::string>> mssql_literals_for_columns(const db::KeyPairs &pairs, const ColumnTypes &types);

// An imported value for a column of `column_type` (none: not known). SQL Server gives a column of a
// VALUES list the highest-ranked type among its literals, so (1), (N'A12') makes it int and fails
// on the text: every value of a column is written in the literal type its column's type reads, as
// mssql_literal_for_column writes it, except that a number or a boolean for a column of neither a
// number type nor a binary one is written as its text (N'1'), for a binary column as its text's
// bytes, and a number with an exponent for an exact number column in plain digits (1e3 as 1000).
Result<std::string> mssql_import_literal(std::optional<std::string_view> column_type, const Json &value);

// One "INSERT INTO {table} ({columns}) VALUES (...), (...)" per chunk of `chunk_size` rows (the last
// one may be shorter), each value by mssql_import_literal with the type at its position in
// `column_types`; no rows give no statement. `table` and `columns` are already quoted and joined.
// The first value that has no literal fails the whole.
Result<std::vector<std::string>> mssql_insert_statements(std::span<const std::vector<Json>> rows,
                                                         std::size_t chunk_size, std::string_view table,
                                                         std::string_view columns,
                                                         std::span<const std::optional<std::string>> column_types);

// THROW 50000 with the message's first 2000 characters.
std::string mssql_throw_statement(std::string_view message);
// Fails the batch when the statement before it touched no row, with the no-matching-row message for
// `verb` ("update" or "delete") and the key pairs.
std::string mssql_rowcount_guard(std::string_view verb, const db::KeyPairs &keys);

// "[name] type [DEFAULT (expr)] NULL|NOT NULL"; refuses a missing type and statement breakers in the
// type or the default.
Result<std::string> mssql_column_definition(const records::ColumnDefinition &column);

}  // namespace morvex::db::mssql

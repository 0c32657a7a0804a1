// SQL identifiers and literals of the INSERT export, per dialect. Invariant: every text that comes
// from the data or the catalog leaves here quoted (identifier or string literal) unless it is a
// plain number or a checked byte literal, so no value can end or extend a statement.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_format.hpp"
#include "records/result_rows.hpp"

namespace morvex::exporting {

std::string quote_export_ident(ExportDialect dialect, std::string_view name);
// An empty schema counts as none.
std::string qualified_table_name(ExportDialect dialect, const std::optional<std::string> &schema,
                                 std::string_view table);
// The text as a string literal of the dialect. For MySQL, SQLite, SQL Server and PostgreSQL a
// carriage return (and, where the engine's texts can hold one, a NUL) never stands raw in it
// (escaped, concatenated as char(13) and char(0), or as the text's bytes), so the text reads back
// exactly when the export is replayed by a client that reads its script line by line, or after a
// tool turned its line ends into another platform's. A MySQL-family text that holds a backslash
// goes as its bytes too, so it reads the same whether the session reads backslashes as escapes or
// not (NO_BACKSLASH_ESCAPES). Generic and Cassandra texts keep both raw.
void append_string_literal(std::string &out, ExportDialect dialect, std::string_view text);
// A value by what its cell's text stands for: a driver's bytes as the dialect's byte literal in any
// column; on SQLite, so that it reads back in the storage class it had, an infinity as 9e999, a long
// integer as its digits, and a text always quoted, whatever the column's declared type. A
// PostgreSQL negative zero is quoted, so that it keeps its sign.
void append_sql_value_literal(std::string &out, ExportDialect dialect, ColumnKind kind, const records::Cell &cell);

// What a script of the dialect says before its first statement: the exported texts are UTF-8, and
// a client reads a script in the character set it guesses (a MySQL-family client from its locale,
// psql from the database's encoding) unless the script names its own, as mariadb-dump's
// ("SET NAMES utf8mb4;") and pg_dump's ("SET client_encoding = 'UTF8';") do. Empty for the others.
std::string_view script_preamble(ExportDialect dialect);

// "INSERT INTO {table} ({columns}) VALUES (": the part every row's statement repeats.
std::string insert_prefix(const SqlFormat &format, const std::vector<std::string> &columns);

}  // namespace morvex::exporting

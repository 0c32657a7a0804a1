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
// (escaped, or concatenated as char(13) and char(0)), so the text reads back exactly when the
// export is replayed by a client that reads its script line by line, or after a tool turned its
// line ends into another platform's. Generic and Cassandra texts keep both raw.
void append_string_literal(std::string &out, ExportDialect dialect, std::string_view text);
// `texts`: the dialect of its string literals, when it is not `dialect` (SqlFormat::texts()).
// SQLite writes a value by what its cell's text stands for, so it reads back in the storage class it
// had: a blob as a byte literal, an infinity as 9e999, a long integer as its digits, and a text
// always quoted, whatever the column's declared type.
void append_sql_value_literal(std::string &out, ExportDialect dialect, ColumnKind kind, const records::Cell &cell,
                              ExportDialect texts);
inline void append_sql_value_literal(std::string &out, ExportDialect dialect, ColumnKind kind,
                                     const records::Cell &cell) {
    append_sql_value_literal(out, dialect, kind, cell, dialect);
}

// "INSERT INTO {table} ({columns}) VALUES (": the part every row's statement repeats.
std::string insert_prefix(const SqlFormat &format, const std::vector<std::string> &columns);

}  // namespace morvex::exporting

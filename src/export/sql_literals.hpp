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
// The text as a string literal of the dialect. For MySQL, SQLite and SQL Server a carriage return
// or a NUL never stands raw in it (escaped, or concatenated as char(13) and char(0)), so the text
// reads back exactly when the export is replayed by a client that reads its script line by line.
void append_string_literal(std::string &out, ExportDialect dialect, std::string_view text);
void append_sql_value_literal(std::string &out, ExportDialect dialect, ColumnKind kind, const records::Cell &cell);

// "INSERT INTO {table} ({columns}) VALUES (": the part every row's statement repeats.
std::string insert_prefix(const SqlFormat &format, const std::vector<std::string> &columns);

}  // namespace morvex::exporting

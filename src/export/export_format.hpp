// The shape of one export: its format (with the SQL table or XLSX sheet it names), the SQL flavour
// of identifiers and literals, and the value kind of each column. Invariant: format names are
// matched exactly as sent; anything else is refused with its own text, never guessed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "db/export_column_kind.hpp"
#include "records/enums.hpp"
#include "runtime/result.hpp"

namespace morvex::exporting {

enum class ExportDialect : std::uint8_t { Generic, Postgres, MySql, Sqlite, SqlServer, Cassandra };

// Sent with the header of a stream; any other code, and a column past the list, counts as Text.
using ColumnKind = db::ExportColumnKind;

ColumnKind kind_of_column(std::span<const std::uint8_t> kinds, std::size_t column);

struct CsvFormat {};
struct JsonFormat {};
struct SqlFormat {
    std::string table;
    std::optional<std::string> schema;
    ExportDialect dialect = ExportDialect::Generic;
};
struct XlsxFormat {
    std::string sheet_name;
};
using ExportFormat = std::variant<CsvFormat, JsonFormat, SqlFormat, XlsxFormat>;

// "Unsupported format: {}" for any name but csv, json, sql and xlsx.
Result<ExportFormat> parse_export_format(std::string_view format, std::optional<std::string> schema,
                                         ExportDialect dialect, std::string table);

ExportDialect dialect_of(records::DbType db_type);

bool is_binary_column_type(std::string_view type_name);
bool is_numeric_column_type(std::string_view type_name);
// "date", "datetime", "timestamp" and "timestamptz", with a precision or a time zone clause.
bool is_datetime_column_type(std::string_view type_name);
// The kind of a column of `type_name` as the exported dialect's server reads its cells back.
ColumnKind column_kind(ExportDialect dialect, std::string_view type_name);

}  // namespace morvex::exporting

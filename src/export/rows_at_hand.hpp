// Rows the interface sends along (JSON values, rows of any length) into any export writer, and the
// whole texts built from them. Invariant: they pass through the same writer as streamed rows, so
// both give the same text for the same values.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "export/export_format.hpp"
#include "export/row_writer.hpp"
#include "records/read_error.hpp"

namespace morvex::exporting {

using JsonRows = std::vector<std::vector<records::Json>>;

// The header with no column kinds, then every row.
Result<void> write_rows_at_hand(ExportRowWriter &writer, const std::vector<std::string> &columns, const JsonRows &rows);

// `format` must be Csv, Json or Sql.
std::string rows_to_text(const ExportFormat &format, const std::vector<std::string> &columns, const JsonRows &rows);

std::string rows_to_csv(const std::vector<std::string> &columns, const JsonRows &rows);
std::string rows_to_json(const std::vector<std::string> &columns, const JsonRows &rows);
std::string rows_to_sql(ExportDialect dialect, std::optional<std::string> schema, std::string table,
                        const std::vector<std::string> &columns, const JsonRows &rows);

}  // namespace morvex::exporting

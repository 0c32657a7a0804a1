// The three blocking jobs of the export commands: rows at hand into a file, and the export stream
// into a file or into a text. They run on the pool for blocking work. Invariant: the first error
// ends a job; the receiving end is dropped with it, so the producer's next send fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/stream.hpp"
#include "export/export_format.hpp"
#include "export/rows_at_hand.hpp"

namespace morvex::exporting {

// Each answers the XLSX notice of cut cells, if any.
Result<std::optional<std::string>> export_rows_to_file(const ExportFormat &format, const std::filesystem::path &target,
                                                       const std::vector<std::string> &columns, const JsonRows &rows);
Result<std::optional<std::string>> export_stream_to_file(const ExportFormat &format,
                                                         const std::filesystem::path &target,
                                                         db::ExportChannel::Receiver receiver);
// `format` must be Csv, Json or Sql.
Result<std::string> export_stream_to_text(const ExportFormat &format, db::ExportChannel::Receiver receiver);

}  // namespace morvex::exporting

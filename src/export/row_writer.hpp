// ExportRowWriter: what every export format's writer offers the export jobs: a header once, then
// rows in batches. Invariant: a failed step leaves the writer unusable for that export; the caller
// stops at the first error and drops it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "records/result_rows.hpp"
#include "runtime/result.hpp"

namespace morvex::exporting {

class ExportRowWriter {
public:
    virtual ~ExportRowWriter() = default;

    // `kinds`: one ColumnKind code per column, possibly fewer (the rest count as Text).
    virtual Result<void> write_header(const std::vector<std::string> &columns, std::span<const std::uint8_t> kinds) = 0;
    // A row may hold fewer or more values than the header has columns.
    virtual Result<void> write_row(records::RowView row) = 0;

    Result<void> write_rows(const records::ResultRows &rows) {
        for (records::RowView row : rows) {
            if (auto written = write_row(row); !written) return written;
        }
        return runtime::ok();
    }
};

}  // namespace morvex::exporting

// The XLSX export writer: one sheet in the library's row-streaming mode, a bold header row, typed
// cells (numbers, booleans, texts, date-times) and column widths fitted to the content.
// Invariant: texts reach the sheet only as string cells, never as formulas, and never longer than
// Excel's cell limit; the workbook file is written only by save().
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/row_writer.hpp"
#include "export/xlsx_row_spool.hpp"

struct lxw_workbook;
struct lxw_worksheet;
struct lxw_format;

namespace morvex::exporting {

class XlsxExportWriter final : public ExportRowWriter {
public:
    // `output`: where save() writes the workbook; `temp_directory`: where the library keeps the
    // sheet's rows until then (the system's temporary directory when none).
    static Result<std::unique_ptr<XlsxExportWriter>> create(const std::string &sheet_name,
                                                            const std::filesystem::path &output,
                                                            const std::optional<std::filesystem::path> &temp_directory);
    ~XlsxExportWriter() override;
    XlsxExportWriter(const XlsxExportWriter &) = delete;
    XlsxExportWriter &operator=(const XlsxExportWriter &) = delete;

    Result<void> write_header(const std::vector<std::string> &columns, std::span<const std::uint8_t> kinds) override;
    Result<void> write_row(records::RowView row) override;
    // Sets the widths and writes the workbook to its output; answers the count of cut texts.
    Result<std::uint64_t> save();

private:
    XlsxExportWriter() = default;
    Result<void> write_cell(std::uint32_t column, const records::Cell &cell);
    // A number cell in the next row that reads back as this very double, `width` pixels wide.
    Result<void> write_number(std::uint32_t column, double value, lxw_format *format, std::uint32_t width);
    Result<void> write_text(std::uint32_t row, std::uint32_t column, std::string_view text, lxw_format *format);
    void enter_width(std::uint32_t column, std::uint32_t width);

    // Declared first so that it goes last, after the workbook that writes into it.
    std::unique_ptr<XlsxRowSpool> rows_;
    lxw_workbook *workbook_ = nullptr;
    lxw_worksheet *sheet_ = nullptr;
    lxw_format *bold_ = nullptr;
    lxw_format *date_ = nullptr;
    lxw_format *utc_date_ = nullptr;
    std::string output_;
    std::string temp_directory_;
    std::vector<std::uint32_t> widths_;
    std::uint32_t next_row_ = 0;
    std::uint64_t truncated_cells_ = 0;
    std::string cut_;      // reused room for a cut text
    std::string escaped_;  // reused room for a text with characters XML cannot hold
};

}  // namespace morvex::exporting

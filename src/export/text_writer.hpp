// The CSV, JSON and SQL writer of an export, over any text output (a growing text, or the export's
// file). Invariant: what reaches the output is always whole rows; the JSON document is complete
// only after close().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_format.hpp"
#include "export/row_writer.hpp"

namespace morvex::exporting {

// Where the text goes; append fails with the file system's own text.
class TextOutput {
public:
    virtual ~TextOutput() = default;
    virtual Result<void> append(std::string_view text) = 0;
};

class StringOutput final : public TextOutput {
public:
    Result<void> append(std::string_view text) override {
        text_.append(text);
        return runtime::ok();
    }
    std::string &text() { return text_; }

private:
    std::string text_;
};

// `format` must be Csv, Json or Sql; `output` must outlive the writer.
class TextRowWriter final : public ExportRowWriter {
public:
    TextRowWriter(ExportFormat format, TextOutput &output) : format_(std::move(format)), output_(output) {}

    Result<void> write_header(const std::vector<std::string> &columns, std::span<const std::uint8_t> kinds) override;
    Result<void> write_row(records::RowView row) override;
    // The end of the JSON array ("[]" when no row came); nothing for CSV and SQL.
    Result<void> close();

private:
    ExportFormat format_;
    TextOutput &output_;
    std::vector<std::uint8_t> kinds_;
    std::vector<std::string> json_keys_;
    std::string sql_prefix_;
    std::string line_;
    std::uint64_t rows_written_ = 0;
};

}  // namespace morvex::exporting

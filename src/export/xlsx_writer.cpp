// The XLSX export writer over libxlsxwriter. Invariant: the workbook handle is freed exactly once:
// by save() (which closes it) or by the destructor of an unsaved writer; the sheet's rows file is
// closed then too, whatever the library got to.
#include "export/xlsx_writer.hpp"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include <fmt/format.h>
#include <xlsxwriter.h>

#include "export/cell_text.hpp"
#include "export/xlsx_values.hpp"

namespace morvex::exporting {

namespace {

constexpr std::uint32_t true_pixels = 31;
constexpr std::uint32_t false_pixels = 36;
constexpr std::uint32_t date_time_pixels = 68;
constexpr std::uint32_t pixels_per_digit = 7;
constexpr std::int64_t largest_exact_integer = 9007199254740992;  // 2^53

Error library_error(lxw_error error) { return make_error(lxw_strerror(error)); }

// The library's file and zip errors come from a failed system call; the system's reason says why
// (a full disk, say) where the library's text does not.
bool is_file_error(lxw_error error) {
    switch (error) {
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE: return true;
    default: return false;
    }
}

// The library writes a number with 16 significant digits ("%.16G").
bool library_keeps(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.16G", value);
    return std::strtod(text, nullptr) == value;
}

// 1048575 as "1,048,575".
std::string thousands(std::uint64_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

Error too_many_rows() {
    return make_error(fmt::format("An Excel sheet holds at most {} data rows under its header; this export has more.",
                                  thousands(LXW_ROW_MAX - 1)));
}

Error too_many_columns() {
    return make_error(
        fmt::format("An Excel sheet holds at most {} columns; this export has more.", thousands(LXW_COL_MAX)));
}

// The plain decimal text of a double (shortest round trip, no exponent) is this many characters.
std::uint32_t number_pixels(double value) {
    char digits[400];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed);
    if (ec != std::errc{}) return 0;
    return static_cast<std::uint32_t>(end - digits) * pixels_per_digit;
}

}  // namespace

Result<std::unique_ptr<XlsxExportWriter>> XlsxExportWriter::create(
    const std::string &sheet_name, const std::filesystem::path &output,
    const std::optional<std::filesystem::path> &temp_directory) {
    std::unique_ptr<XlsxExportWriter> writer(new XlsxExportWriter());
    writer->output_ = output.string();
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    if (temp_directory) {
        writer->temp_directory_ = temp_directory->string();
        options.tmpdir = writer->temp_directory_.data();
    }
    writer->workbook_ = workbook_new_opt(writer->output_.c_str(), &options);
    if (writer->workbook_ == nullptr) return make_error("the workbook could not be created");
    const std::string name = xlsx_sheet_name(sheet_name);
    // The library counts characters; Excel refuses a name of more than 31 UTF-16 units.
    if (utf16_length(name) > 31) return library_error(LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED);
    if (const lxw_error invalid = workbook_validate_sheet_name(writer->workbook_, name.c_str());
        invalid != LXW_NO_ERROR)
        return library_error(invalid);
    // In row-streaming mode the sheet opens its temporary file here; a directory without room fails.
    writer->sheet_ = workbook_add_worksheet(writer->workbook_, name.c_str());
    if (writer->sheet_ == nullptr) return make_error("the worksheet's temporary file could not be created");
    // The rows go to a file the writer owns, so that an unsaved or failed workbook cannot keep it.
    auto rows = XlsxRowSpool::create(temp_directory ? *temp_directory : std::filesystem::temp_directory_path());
    if (!rows) return std::move(rows).error();
    writer->rows_ = std::move(*rows);
    // The sheet writes its rows through `file` and copies them back through `optimize_tmpfile`.
    FILE *library_rows = std::exchange(writer->sheet_->optimize_tmpfile, writer->rows_->stream());
    if (writer->sheet_->file == library_rows) writer->sheet_->file = writer->rows_->stream();
    std::fclose(library_rows);
    writer->bold_ = workbook_add_format(writer->workbook_);
    writer->date_ = workbook_add_format(writer->workbook_);
    writer->utc_date_ = workbook_add_format(writer->workbook_);
    if (writer->bold_ == nullptr || writer->date_ == nullptr || writer->utc_date_ == nullptr)
        return make_error("the workbook's cell formats could not be created");
    format_set_bold(writer->bold_);
    format_set_num_format(writer->date_, "yyyy-mm-dd hh:mm:ss");
    format_set_num_format(writer->utc_date_, "yyyy-mm-dd hh:mm:ss \"UTC\"");
    return writer;
}

XlsxExportWriter::~XlsxExportWriter() {
    if (workbook_ != nullptr) lxw_workbook_free(workbook_);
}

void XlsxExportWriter::enter_width(std::uint32_t column, std::uint32_t width) {
    if (width == 0) return;
    if (column >= widths_.size()) widths_.resize(column + 1, 0);
    widths_[column] = std::max(widths_[column], std::min(width + xlsx_width_padding, xlsx_width_cap));
}

Result<void> XlsxExportWriter::write_text(std::uint32_t row, std::uint32_t column, std::string_view text,
                                          lxw_format *format) {
    const std::string_view written = truncate_for_excel(text, cut_, truncated_cells_);
    // The library wants a terminated string, which a NUL inside the text would end early; it
    // writes no cell for an empty one, which the spool's placeholder stands in for.
    const std::string terminated(written.empty() ? empty_text_cell : xml_safe_text(written, escaped_));
    const lxw_error error = worksheet_write_string(sheet_, row, static_cast<lxw_col_t>(column), terminated.c_str(),
                                                   format);
    if (error != LXW_NO_ERROR) return library_error(error);
    enter_width(column, text_pixel_width(written));
    return runtime::ok();
}

Result<void> XlsxExportWriter::write_number(std::uint32_t column, double value, lxw_format *format,
                                            std::uint32_t width) {
    const auto col = static_cast<lxw_col_t>(column);
    lxw_error error = LXW_NO_ERROR;
    if (library_keeps(value)) {
        error = worksheet_write_number(sheet_, next_row_, col, value, format);
    } else {
        // The shortest text that reads back as this very double; see XlsxRowSpool.
        char exact[32];
        const auto [end, ec] = std::to_chars(exact, exact + sizeof exact, value);
        error = worksheet_write_number(sheet_, next_row_, col, std::numeric_limits<double>::quiet_NaN(), format);
        if (error == LXW_NO_ERROR) rows_->replace_next_nan(std::string(exact, end));
    }
    if (error != LXW_NO_ERROR) return library_error(error);
    enter_width(column, width);
    return runtime::ok();
}

Result<void> XlsxExportWriter::write_cell(std::uint32_t column, const records::Cell &cell) {
    using records::CellKind;
    const auto col = static_cast<lxw_col_t>(column);
    lxw_error error = LXW_NO_ERROR;
    switch (cell.kind()) {
    case CellKind::null: return runtime::ok();
    case CellKind::boolean:
        error = worksheet_write_boolean(sheet_, next_row_, col, cell.boolean() ? 1 : 0, nullptr);
        if (error == LXW_NO_ERROR) enter_width(column, cell.boolean() ? true_pixels : false_pixels);
        break;
    case CellKind::integer: {
        // Compared as integers: 2^53 + 1 turns into 2^53 on its way into a double.
        if (cell.integer() > largest_exact_integer || cell.integer() < -largest_exact_integer) {
            std::string digits;
            append_cell_json(digits, cell);
            return write_text(next_row_, column, digits, nullptr);
        }
        const double value = static_cast<double>(cell.integer());
        return write_number(column, value, nullptr, number_pixels(value));
    }
    case CellKind::real: return write_number(column, cell.real(), nullptr, number_pixels(cell.real()));
    case CellKind::text:
        if (const auto date_time = xlsx_date_time(cell.text()))
            return write_number(column, date_time->serial, date_time->utc ? utc_date_ : date_, date_time_pixels);
        return write_text(next_row_, column, cell.text(), nullptr);
    case CellKind::json: return write_text(next_row_, column, cell.text(), nullptr);
    }
    if (error != LXW_NO_ERROR) return library_error(error);
    return runtime::ok();
}

Result<void> XlsxExportWriter::write_header(const std::vector<std::string> &columns, std::span<const std::uint8_t>) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (i >= LXW_COL_MAX) return too_many_columns();
        if (auto written = write_text(0, static_cast<std::uint32_t>(i), columns[i], bold_); !written) return written;
    }
    next_row_ = 1;
    return runtime::ok();
}

Result<void> XlsxExportWriter::write_row(records::RowView row) {
    if (next_row_ >= LXW_ROW_MAX) return too_many_rows();
    // The spool has seen a write fail (its disk is full, say): the rest could not reach the file.
    if (const int error = rows_->write_error(); error != 0) return make_error(std::strerror(error));
    for (std::size_t i = 0; i < row.size(); ++i) {
        if (i >= LXW_COL_MAX) return too_many_columns();
        if (auto written = write_cell(static_cast<std::uint32_t>(i), row[i]); !written) return written;
    }
    ++next_row_;
    return runtime::ok();
}

Result<std::uint64_t> XlsxExportWriter::save() {
    for (std::size_t column = 0; column < widths_.size() && column < LXW_COL_MAX; ++column) {
        if (widths_[column] == 0) continue;
        const auto col = static_cast<lxw_col_t>(column);
        worksheet_set_column_pixels(sheet_, col, col, widths_[column], nullptr);
    }
    // Closing frees the workbook whatever the outcome; the rows' file goes with it.
    errno = 0;
    const lxw_error error = workbook_close(std::exchange(workbook_, nullptr));
    const int system_error = errno;
    const int rows_error = rows_->write_error();
    rows_.reset();
    if (rows_error != 0) return make_error(std::strerror(rows_error));
    if (error != LXW_NO_ERROR) {
        if (is_file_error(error) && system_error != 0) return make_error(std::strerror(system_error));
        return library_error(error);
    }
    return truncated_cells_;
}

}  // namespace morvex::exporting

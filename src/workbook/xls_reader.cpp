// The .xls reader: a compound file whose "Workbook" stream holds BIFF8 records. The stream is
// copied out of the container once at opening; each sheet read walks that copy afresh.
// Invariant: a file without the compound file signature is left to the other formats, while one
// with it is this format's to read or to refuse with its own description.
#include <fmt/format.h>

#include "workbook/compound_file.hpp"
#include "workbook/workbook.hpp"
#include "workbook/xls_globals.hpp"
#include "workbook/xls_sheet.hpp"

namespace morvex::workbook {
namespace {

class XlsWorkbook final : public Workbook {
public:
    XlsWorkbook(std::vector<std::byte> stream, xls::Globals globals)
        : stream_(std::move(stream)), globals_(std::move(globals)) {
        for (const auto &sheet : globals_.sheets) {
            names_.push_back(sheet.name);
        }
    }

    const std::vector<std::string> &sheet_names() const override { return names_; }

    Result<CellRange> read_range(std::string_view sheet_name) const override {
        for (const auto &sheet : globals_.sheets) {
            if (sheet.name == sheet_name) {
                return xls::read_sheet_cells(stream_, sheet, globals_);
            }
        }
        return make_error("The workbook has no sheet of that name");
    }

private:
    std::vector<std::byte> stream_;
    xls::Globals globals_;
    std::vector<std::string> names_;
};

}  // namespace

Result<WorkbookHandle> open_xls(std::string_view bytes) {
    auto raw = std::as_bytes(std::span(bytes.data(), bytes.size()));
    if (!has_compound_file_signature(raw)) {
        return WorkbookHandle{};
    }
    auto file = CompoundFile::open(raw);
    if (!file) {
        return std::move(file).error();
    }
    if (file->has_stream("EncryptedPackage")) {
        return make_error("The workbook is password-protected");
    }
    if (!file->has_stream("Workbook")) {
        if (file->has_stream("Book")) {
            return make_error("Excel 5.0/95 workbooks are not supported; save the file in a newer Excel format");
        }
        return WorkbookHandle{};  // another kind of compound document, such as a .doc file
    }
    auto stream = file->read_stream("Workbook");
    if (!stream) {
        return std::move(stream).error();
    }
    auto globals = xls::read_globals(*stream);
    if (!globals) {
        return std::move(globals).error();
    }
    return WorkbookHandle(std::make_unique<XlsWorkbook>(std::move(*stream), std::move(*globals)));
}

}  // namespace morvex::workbook

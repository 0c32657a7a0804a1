// Reading and comparing whole sheets in the binary readers' suites. Invariant: a comparison covers
// every member of the parsed sheet, so no difference goes unseen.
#pragma once

#include <string>

#include "export/import_sheets.hpp"
#include "workbook/workbook.hpp"

namespace morvex::workbook::testing {

// The whole parsed sheet as one JSON value, so one comparison shows every difference.
inline records::Json sheet_json(const exporting::ParsedSheet &sheet) {
    return records::Json{{"headers", sheet.headers},
                         {"rows", sheet.rows},
                         {"types", sheet.inferred_types},
                         {"errors", sheet.error_cells},
                         {"error_count", sheet.error_cell_count}};
}

// The first sheet of a workbook opened from bytes, as the import dialog gets it.
inline Result<exporting::ParsedSheet> read_only_sheet(const std::string &file) {
    auto book = open_workbook(file);
    if (!book) return std::move(book).error();
    return exporting::read_sheet(**book, (*book)->sheet_names().at(0));
}

}  // namespace morvex::workbook::testing

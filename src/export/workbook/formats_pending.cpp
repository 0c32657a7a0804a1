// Placeholders for the formats whose readers have not landed yet: they recognise no bytes, so
// open_workbook moves on to the next format. Invariant: never claims a file.
#include "export/workbook/workbook.hpp"

namespace morvex::exporting::workbook {

Result<WorkbookHandle> open_xls(std::string_view) { return WorkbookHandle{}; }
Result<WorkbookHandle> open_xlsb(std::string_view) { return WorkbookHandle{}; }

}  // namespace morvex::exporting::workbook

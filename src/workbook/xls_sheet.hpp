// The cells of one sheet of an .xls workbook stream, read from the sheet's own records into the
// sheet's used range. Invariant: the declared dimensions of the sheet are never trusted; the range
// comes from the cells found, and the range builder's cap bounds it.
#pragma once

#include <cstddef>
#include <span>

#include "workbook/workbook.hpp"
#include "workbook/xls_globals.hpp"

namespace morvex::workbook::xls {

Result<CellRange> read_sheet_cells(std::span<const std::byte> stream, const SheetEntry &sheet, const Globals &globals);

}  // namespace morvex::workbook::xls

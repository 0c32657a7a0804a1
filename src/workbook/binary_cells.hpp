// Cell values as both binary workbook formats (.xls and .xlsb) encode them: the packed "RK" number
// and the one-byte error code. Invariant: every 32-bit RK and every byte decodes to some value, so
// a corrupt file can yield odd numbers or errors but never a failure here.
#pragma once

#include <cstdint>

#include "workbook/workbook.hpp"

namespace morvex::workbook {

// An RK number: a 30-bit integer or the high 30 bits of a double, optionally divided by 100.
double decode_rk(std::uint32_t rk);

// A number cell: a date-time serial when its format shows a date or time, an integer when the value
// is whole and fits 64 bits (as the XML formats' plain integers read), otherwise a float.
Cell binary_number_cell(double value, bool date_formatted, bool date1904);

// The error value of a BIFF error code; an unknown code reads as #VALUE!, the generic error.
CellError error_from_code(std::uint8_t code);

}  // namespace morvex::workbook

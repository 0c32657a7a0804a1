// RK numbers and error codes of the binary workbook formats.
#include "workbook/binary_cells.hpp"

#include <bit>
#include <cmath>

namespace morvex::workbook {

// Unpacks numbers and error codes from their binary form and picks the cell type for a number.
// Each function depends on its arguments alone.
double decode_rk(std::uint32_t rk) {
    const bool divided_by_100 = (rk & 0x1) != 0;
    const bool is_integer = (rk & 0x2) != 0;
    // The signed shift drops the two flag bits and keeps the sign: 49383 is 12345 * 4 + 3, so it
    // decodes to 12345 / 100 = 123.45. Otherwise the upper 30 bits become the top of a double, and
    // 0x3FF00000 gives 1.0.
    double value = is_integer ? static_cast<double>(static_cast<std::int32_t>(rk) >> 2)
                              : std::bit_cast<double>(std::uint64_t{rk & 0xFFFFFFFCu} << 32);
    return divided_by_100 ? value / 100 : value;
}

Cell binary_number_cell(double value, bool date_formatted, bool date1904) {
    // Dates go first, as a whole serial would otherwise become a plain integer.
    if (date_formatted) {
        return DateSerial{value, date1904};
    }
    // 2^63 is exactly representable; every whole double below it in magnitude fits an int64.
    constexpr double int64_limit = 9223372036854775808.0;
    // NaN fails the first comparison and the infinities fail the limits, so the cast sees only
    // values that fit.
    if (std::trunc(value) == value && value >= -int64_limit && value < int64_limit) {
        return static_cast<std::int64_t>(value);
    }
    return value;
}

CellError error_from_code(std::uint8_t code) {
    switch (code) {
    case 0x00: return CellError::Null;
    case 0x07: return CellError::DivisionByZero;
    case 0x0F: return CellError::Value;
    case 0x17: return CellError::Reference;
    case 0x1D: return CellError::Name;
    case 0x24: return CellError::Number;
    case 0x2A: return CellError::NotAvailable;
    case 0x2B: return CellError::Data;
    default: return CellError::Value;
    }
}

}  // namespace morvex::workbook

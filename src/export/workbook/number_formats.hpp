// Which number formats show a date or time, shared by every Excel format (the built-in format
// numbers and the format codes a workbook defines). Invariant: a format that is not clearly a date
// or time counts as a plain number, so no number is ever turned into a date by doubt.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvex::exporting::workbook {

// The built-in formats 14-22 and 45-47, and the East Asian date formats 27-36 and 50-58.
bool is_builtin_date_format(std::uint32_t format_id);
// A format code whose first section holds a day, month, year, hour or second token outside quoted
// text, escapes and bracketed colours or conditions ("[h]" and the like count as time).
bool is_date_format_code(std::string_view code);

}  // namespace morvex::exporting::workbook

// UTF-16 (little-endian code units, as the binary workbook formats store text) to UTF-8. Code units
// that do not form a valid character become U+FFFD, so any input yields valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace morvex::workbook {

// Appends the UTF-8 form of one code point.
void append_utf8(std::string &out, char32_t code_point);

std::string utf16_to_utf8(std::u16string_view units);

}  // namespace morvex::workbook

// Cell values from the texts the XML formats store them as: numbers and the "_xHHHH_" escapes of
// Office Open XML strings. Invariant: a text that is no number gives none, never a guess.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "workbook/workbook.hpp"

namespace morvex::workbook {

// An integer cell for a plain decimal integer that fits 64 bits (but "-0", a negative zero), a float
// cell for any other decimal number (blanks around it allowed); none otherwise.
std::optional<Cell> number_cell(std::string_view text);
// The same number as a float, for serial dates.
std::optional<double> number_value(std::string_view text);

// Replaces each "_xHHHH_" escape (a UTF-16 code unit, as OOXML writes control characters) by the
// character it stands for; "_x005F_" keeps a literal underscore.
std::string decode_ooxml_escapes(std::string_view text);
// The same, decoding in the text's own storage.
std::string decode_ooxml_escapes(std::string &&text);

}  // namespace morvex::workbook

// The values the XLSX writer decides on its own: the sheet name it may use, texts cut at Excel's
// cell limit, the pixel width of a text in the default font, and date-time texts read as Excel
// serial dates. Invariant: a cut text, once written, is never longer than Excel's 32767 UTF-16 units
// and never splits a character.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace morvex::exporting {

inline constexpr std::size_t excel_cell_text_limit = 32767;
inline constexpr std::size_t excel_kept_prefix = 32755;
inline constexpr std::string_view truncation_marker = " [truncated]";
inline constexpr std::uint32_t xlsx_width_padding = 7;
inline constexpr std::uint32_t xlsx_width_cap = 1790;

std::string xlsx_sheet_name(std::string_view name);
// Excel counts names and cell texts in UTF-16 units: a character above U+FFFF takes two.
std::size_t utf16_length(std::string_view text);

// The text itself, or its longest prefix of at most 32755 units plus the marker, counting the cut.
// A character that xml_safe_text escapes counts as the seven units of its escaped form.
std::string_view truncate_for_excel(std::string_view text, std::string &cut, std::uint64_t &truncated_cells);

// The text as the sheet can hold it: XML has no U+0000, U+FFFE or U+FFFF, so these take the
// _xHHHH_ form that the library gives the other control characters, and an underscore that starts
// such a form in the text takes its own (_x005F_); `escaped` holds a changed text.
std::string_view xml_safe_text(std::string_view text, std::string &escaped);

// The widest line's width in pixels of the default font (Calibri 11), at most the width cap.
std::uint32_t text_pixel_width(std::string_view text);

struct XlsxDateTime {
    double serial = 0;  // days in Excel's 1900 date system, the time as a fraction to the millisecond
    bool utc = false;   // the text carried an offset and was converted to UTC
};
// The text as a date-time cell, when the whole of it is one of the accepted date-time forms and
// falls on Excel's days, 1900-01-01 to 9999-12-31.
std::optional<XlsxDateTime> xlsx_date_time(std::string_view text);

// "{} cell(s) held more than 32767 characters, ..." for a count above 0.
std::string truncation_notice(std::uint64_t truncated_cells);

}  // namespace morvex::exporting

// Sheet names, cell-limit cuts, text widths and date-time recognition for the XLSX writer.
// Invariant: widths come from a fixed per-character table of the default font, since the writer
// library cannot measure text; the same text always measures the same.
#include "export/xlsx_values.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "util/datetime_text.hpp"
#include "util/hex.hpp"

namespace morvex::exporting {

namespace {

// Pixel advance of the printable ASCII characters (space to "~") in Calibri 11 at 96 dpi.
constexpr std::array<std::uint8_t, 95> ascii_pixels{
    3,  5, 6, 7, 7, 10, 10, 3, 4, 4, 7, 7, 4, 4,  4, 6,  7, 7,  7, 7, 7, 7, 7, 7,  7, 7, 4, 4, 7, 7, 7, 7,
    13, 8, 8, 8, 9, 7,  7,  9, 9, 4, 5, 8, 6, 13, 9, 10, 8, 10, 8, 7, 7, 9, 8, 13, 8, 7, 7, 5, 6, 5, 7, 7,
    4,  7, 8, 6, 8, 7,  4,  7, 8, 3, 4, 7, 3, 12, 8, 8,  8, 8,  5, 6, 5, 8, 7, 10, 6, 7, 6, 5, 7, 5, 7};
constexpr std::uint32_t other_pixels = 8;
constexpr std::uint32_t wide_pixels = 15;

// Decodes one UTF-8 character at `pos` (the texts here are valid UTF-8) and moves past it.
char32_t next_char(std::string_view text, std::size_t &pos) {
    const auto lead = static_cast<unsigned char>(text[pos]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t i = 1; i < length && pos + i < text.size(); ++i)
        c = (c << 6) | (static_cast<unsigned char>(text[pos + i]) & 0x3F);
    pos = std::min(pos + length, text.size());
    return c;
}

bool is_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || c >= 0x1F300;
}

std::uint32_t char_pixels(char32_t c) {
    if (c >= 0x20 && c < 0x7F) return ascii_pixels[c - 0x20];
    if (c < 0x20) return 0;
    return is_wide(c) ? wide_pixels : other_pixels;
}

std::uint32_t line_pixels(std::string_view line) {
    std::uint32_t width = 0;
    for (std::size_t pos = 0; pos < line.size() && width < xlsx_width_cap;) width += char_pixels(next_char(line, pos));
    return std::min(width, xlsx_width_cap);
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// Excel's day number: days since 1899-12-31, one higher from 1900-03-01 on for its 29 February 1900.
double excel_day(const util::CalendarDate &date) {
    const std::int64_t days = days_from_civil(date.year, date.month, date.day) - days_from_civil(1899, 12, 31);
    return static_cast<double>(days >= 60 ? days + 1 : days);
}

// The time as a fraction of a day, rounded to the millisecond; `rounded_up` is how much of a
// millisecond the rounding added (in days; below 0 when it rounded down), so a caller can tell the
// instant itself.
double day_fraction(const util::TimeOfDay &time, std::int64_t offset_seconds, double &rounded_up) {
    const std::int64_t seconds = std::int64_t{time.hour} * 3600 + std::int64_t{time.minute} * 60 + time.second -
                                 offset_seconds;
    const std::int64_t millis = seconds * 1000 + (time.nanosecond + 500'000) / 1'000'000;
    const double exact_millis = static_cast<double>(seconds) * 1000 + static_cast<double>(time.nanosecond) / 1e6;
    rounded_up = (static_cast<double>(millis) - exact_millis) / 86'400'000.0;
    return static_cast<double>(millis) / 86'400'000.0;
}

bool take_digits(util::DateTimeScanner &scanner, std::size_t count, std::uint32_t &value) {
    auto digits = scanner.digits(count);
    if (!digits) return false;
    value = *digits;
    return true;
}

// "YYYY-MM-DD" with a four-digit year and a real calendar date.
std::optional<util::CalendarDate> read_day(util::DateTimeScanner &scanner) {
    std::uint32_t year = 0, month = 0, day = 0;
    if (!take_digits(scanner, 4, year) || !scanner.take('-') || !take_digits(scanner, 2, month) || !scanner.take('-') ||
        !take_digits(scanner, 2, day))
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1) return std::nullopt;
    static constexpr std::array<unsigned, 12> month_days{31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (day > month_days[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
    return util::CalendarDate{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                              static_cast<std::uint8_t>(day)};
}

// "HH:MM:SS" with an optional fraction (a point and one to nine digits).
std::optional<util::TimeOfDay> read_clock(util::DateTimeScanner &scanner) {
    std::uint32_t hour = 0, minute = 0, second = 0;
    if (!take_digits(scanner, 2, hour) || !scanner.take(':') || !take_digits(scanner, 2, minute) ||
        !scanner.take(':') || !take_digits(scanner, 2, second))
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    util::TimeOfDay time{static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute),
                         static_cast<std::uint8_t>(second), 0};
    if (scanner.take('.')) {
        std::size_t count = 0;
        const auto fraction = scanner.digit_run(1, 9, count);
        if (!fraction) return std::nullopt;
        std::uint32_t nanos = *fraction;
        for (std::size_t i = count; i < 9; ++i) nanos *= 10;
        time.nanosecond = nanos;
    }
    return time;
}

// RFC 3339 takes "Z" and "+hh:mm"; the blank-separated form also takes "+hhmm" and "+hh".
std::optional<std::int64_t> read_offset(util::DateTimeScanner &scanner, bool rfc3339) {
    if (scanner.take('Z') || scanner.take('z')) return 0;
    int sign = 0;
    if (scanner.take('+')) {
        sign = 1;
    } else if (scanner.take('-')) {
        sign = -1;
    } else {
        return std::nullopt;
    }
    std::uint32_t hours = 0, minutes = 0;
    if (!take_digits(scanner, 2, hours)) return std::nullopt;
    const bool colon = scanner.take(':');
    if (rfc3339 && !colon) return std::nullopt;
    if ((colon || !scanner.at_end()) && !take_digits(scanner, 2, minutes)) return std::nullopt;
    if (hours > 23 || minutes > 59) return std::nullopt;
    return sign * (std::int64_t{hours} * 3600 + std::int64_t{minutes} * 60);
}

// The date-time of `text`, and in `rounded_up` how far the millisecond rounding moved it later.
std::optional<XlsxDateTime> read_date_time(std::string_view text, double &rounded_up) {
    rounded_up = 0;
    util::DateTimeScanner scanner(text);
    const auto date = read_day(scanner);
    if (!date) return std::nullopt;
    if (scanner.at_end()) return XlsxDateTime{excel_day(*date), false};
    const bool t_separator = scanner.take('T');
    const bool lower_t = !t_separator && scanner.take('t');
    if (!t_separator && !lower_t && !scanner.take(' ')) return std::nullopt;
    const auto time = read_clock(scanner);
    if (!time) return std::nullopt;
    if (scanner.at_end()) {
        if (lower_t) return std::nullopt;
        return XlsxDateTime{excel_day(*date) + day_fraction(*time, 0, rounded_up), false};
    }
    const auto offset = read_offset(scanner, t_separator || lower_t);
    if (!offset || !scanner.at_end()) return std::nullopt;
    return XlsxDateTime{excel_day(*date) + day_fraction(*time, *offset, rounded_up), true};
}

}  // namespace

std::string xlsx_sheet_name(std::string_view name) {
    // The seven characters Excel refuses in a sheet name go, and so do those the workbook's XML
    // cannot hold in an attribute (control characters, U+FFFE, U+FFFF).
    static constexpr std::u32string_view refused = U"*/:?[\\]";
    std::string kept;
    for (std::size_t pos = 0; pos < name.size();) {
        const std::size_t start = pos;
        const char32_t c = next_char(name, pos);
        if (c < 0x20 || c == 0xFFFE || c == 0xFFFF || refused.find(c) != std::u32string_view::npos) continue;
        kept.append(name.substr(start, pos - start));
    }
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    std::string_view trimmed = kept;
    while (!trimmed.empty() && blank(trimmed.front())) trimmed.remove_prefix(1);
    while (!trimmed.empty() && blank(trimmed.back())) trimmed.remove_suffix(1);
    if (trimmed.empty()) return "Result";
    std::size_t pos = 0;
    for (int count = 0; count < 31 && pos < trimmed.size(); ++count) next_char(trimmed, pos);
    return std::string(trimmed.substr(0, pos));
}

std::size_t utf16_length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t pos = 0; pos < text.size();) units += next_char(text, pos) > 0xFFFF ? 2 : 1;
    return units;
}

namespace {

// Whether `rest` starts with the _xHHHH_ form, which readers decode: its underscore is written as
// _x005F_, the escape of a literal underscore, so the text reads back as itself.
bool starts_with_ooxml_escape(std::string_view rest) {
    return rest.size() >= 7 && rest[0] == '_' && rest[1] == 'x' && rest[6] == '_' &&
           std::all_of(rest.begin() + 2, rest.begin() + 6, util::is_hex_digit);
}

// What one character costs against the cell limit once written: the library counts the text it is
// given, in which a character XML cannot hold, or an underscore that starts an escape, has become
// its seven-character _xHHHH_ form.
std::size_t written_units(char32_t c, std::string_view rest) {
    if (c == 0 || c == 0xFFFE || c == 0xFFFF || starts_with_ooxml_escape(rest)) return 7;
    return c > 0xFFFF ? 2 : 1;
}

constexpr std::size_t longest_written_char = 7;

}  // namespace

std::string_view truncate_for_excel(std::string_view text, std::string &cut, std::uint64_t &truncated_cells) {
    // No character takes more than seven units for each of its bytes, so a short text needs no count.
    if (text.size() * longest_written_char <= excel_cell_text_limit) return text;
    std::size_t units = 0;
    std::size_t kept_end = 0;
    for (std::size_t pos = 0; pos < text.size() && units <= excel_cell_text_limit;) {
        const std::string_view rest = text.substr(pos);
        units += written_units(next_char(text, pos), rest);
        if (units <= excel_kept_prefix) kept_end = pos;
    }
    if (units <= excel_cell_text_limit) return text;
    ++truncated_cells;
    cut.assign(text.substr(0, kept_end));
    cut.append(truncation_marker);
    return cut;
}

std::string_view xml_safe_text(std::string_view text, std::string &escaped) {
    static constexpr std::string_view nul("\0", 1);
    static constexpr std::string_view noncharacter_lead = "\xEF\xBF";  // U+FFC0 to U+FFFF
    if (text.find(nul) == std::string_view::npos && text.find(noncharacter_lead) == std::string_view::npos &&
        text.find("_x") == std::string_view::npos)
        return text;
    escaped.clear();
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = next_char(text, pos);
        if (c == 0 || c == 0xFFFE || c == 0xFFFF || starts_with_ooxml_escape(text.substr(start))) {
            escaped.append(fmt::format("_x{:04X}_", static_cast<std::uint32_t>(c)));
        } else {
            escaped.append(text.substr(start, pos - start));
        }
    }
    return escaped;
}

std::uint32_t text_pixel_width(std::string_view text) {
    std::uint32_t widest = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        widest = std::max(widest, line_pixels(line));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return widest;
}

std::optional<XlsxDateTime> xlsx_date_time(std::string_view text) {
    // The shortest accepted form is a bare date; anything else with a digit first is a cheap miss.
    if (text.size() < 10 || text[4] != '-') return std::nullopt;
    double rounded_up = 0;
    auto date_time = read_date_time(text, rounded_up);
    // Excel shows days 1900-01-01 to 9999-12-31 only: an instant before the first (the offset may
    // move a time back, and the millisecond rounding may carry it onto the first day) or one that
    // the rounding carries past the last is no date to it.
    static const double first_day = excel_day({1900, 1, 1});
    static const double after_last_day = excel_day({9999, 12, 31}) + 1;
    if (date_time && (date_time->serial - rounded_up < first_day || date_time->serial >= after_last_day))
        return std::nullopt;
    return date_time;
}

std::string truncation_notice(std::uint64_t truncated_cells) {
    return fmt::format(
        "{} cell(s) held more than {} characters, Excel's limit, and were cut short (marked \"{}\"). Export as CSV "
        "or JSON to keep the full text.",
        truncated_cells, excel_cell_text_limit, truncation_marker.substr(1));
}

}  // namespace morvex::exporting

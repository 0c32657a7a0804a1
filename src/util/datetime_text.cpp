// Reading and writing dates and times as cell texts; see datetime_text.hpp. Invariant: no
// allocation on the buffer forms and the cell forms, which run once per cell on large results.
#include "util/datetime_text.hpp"

#include <array>
#include <limits>
#include <string>

namespace morvex::util {
namespace {

// Turns calendar values into cell text and back. Writers take a pointer into the caller's buffer
// and return the position after the last character, so year, month, day and fraction chain without
// terminators or bounds checks. Readers share one DateTimeScanner whose position advances as parts
// are accepted. The append functions join both halves: they parse the text, require the scanner to
// be at its end, then write the parsed value in the fixed form, so a refused text leaves the rows
// untouched. Day counts are converted separately, by integer arithmetic alone.
char *write_two_digits(unsigned value, char *out) {
    *out++ = static_cast<char>('0' + value / 10 % 10);
    *out++ = static_cast<char>('0' + value % 10);
    return out;
}

// Years 0-9999 in four digits; others with their sign and at least four digits.
char *write_year(std::int32_t year, char *out) {
    const bool plain = year >= 0 && year <= 9999;
    if (!plain) *out++ = year < 0 ? '-' : '+';
    // Widened first: the magnitude of the smallest int32 does not fit an int32.
    auto magnitude = static_cast<std::uint32_t>(year < 0 ? -static_cast<std::int64_t>(year) : year);
    // Ten digits are enough for the largest magnitude, 2147483648.
    char digits[10];
    int count = 0;
    // Runs at least once, so year 0 yields one digit and is padded to "0000". The digits come out
    // lowest first and are copied back in reverse.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    for (int pad = count; pad < 4; ++pad) *out++ = '0';
    while (count > 0) *out++ = digits[--count];
    return out;
}

// Nothing for a whole second; else milliseconds, microseconds or nanoseconds, whichever is exact first.
char *write_fraction(std::uint32_t nanosecond, char *out) {
    if (nanosecond == 0) return out;
    int digits = 9;
    // The coarser unit is tested first: 120,000,000 ns becomes 120 with three digits (".120"),
    // while 1,500 ns fits neither shorter unit and is written ".000001500".
    if (nanosecond % 1'000'000 == 0) {
        nanosecond /= 1'000'000;
        digits = 3;
    } else if (nanosecond % 1'000 == 0) {
        nanosecond /= 1'000;
        digits = 6;
    }
    *out++ = '.';
    // Filling from the right keeps the leading zeros: 5,000,000 ns is reduced to 5 and written
    // ".005".
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + nanosecond % 10);
        nanosecond /= 10;
    }
    return out + digits;
}

bool is_leap_year(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// `month` must already be 1-12, since it indexes the table unchecked.
unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr std::array<unsigned, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : days[month - 1];
}

Json text_json(const char *text, std::size_t size) { return std::string(text, size); }

}  // namespace

// H. Hinnant's civil algorithms: 400-year eras, years counted from March so leap days come last.
std::int64_t days_from_civil(const CalendarDate &date) {
    const unsigned month = date.month;
    const unsigned day = date.day;
    // January and February count as the end of the previous year, which puts a leap day last in
    // its year.
    const std::int64_t year = std::int64_t{date.year} - (month <= 2 ? 1 : 0);
    // Division truncates toward zero, so negative years are shifted first to round down: year -1
    // gives era -1 and year_of_era 399, never a negative value cast to unsigned.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31
    // for April, 61 for May.
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // 146097 is the days in 400 years, and 719468 moves day 0 from 0000-03-01 to 1970-01-01. For
    // 1970-01-01 itself: era 4, day_of_era 135080, so 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

std::optional<CalendarDate> civil_from_days(std::int64_t days) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. On the last day of an era, 146096 - 100 + 4
    // - 1 = 145999, which gives year 399 and not 400.
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    // Shifted months 10 and 11 are January and February, which belong to the next calendar year;
    // the year below adds that 1 back.
    const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    // Checked while still 64 bits wide, because the cast below would silently change a year out of
    // range.
    if (year < std::numeric_limits<std::int32_t>::min() || year > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return CalendarDate{static_cast<std::int32_t>(year), static_cast<std::uint8_t>(month),
                        static_cast<std::uint8_t>(day)};
}

// On a mismatch or at the end nothing is consumed, so a caller can probe for an optional
// character.
bool DateTimeScanner::take(char expected) {
    if (at_end() || text_[pos_] != expected) return false;
    ++pos_;
    return true;
}

// The position moves only on success. The value is not checked for overflow: up to nine digits
// always fit 32 bits, so a larger `count` is the caller's risk.
std::optional<std::uint32_t> DateTimeScanner::digits(std::size_t count) {
    if (text_.size() - pos_ < count) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text_[pos_ + i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    pos_ += count;
    return value;
}

// Looks one digit past `max`, so an overlong run is refused instead of being cut: with a maximum
// of 9, ten digits set `count` to 10 and fail. The position stays put on failure.
std::optional<std::uint32_t> DateTimeScanner::digit_run(std::size_t min, std::size_t max, std::size_t &count) {
    std::size_t end = pos_;
    while (end < text_.size() && end - pos_ < max + 1 && text_[end] >= '0' && text_[end] <= '9') ++end;
    count = end - pos_;
    if (count < min || count > max) return std::nullopt;
    return digits(count);
}

// A failure may leave the scanner partway through the date, so it cannot simply be retried from
// there. Signed years are refused, and nine digits at most keep the year within int32.
std::optional<CalendarDate> read_date(DateTimeScanner &scanner) {
    std::size_t year_digits = 0;
    const auto year = scanner.digit_run(4, 9, year_digits);
    if (!year || !scanner.take('-')) return std::nullopt;
    const auto month = scanner.digits(2);
    if (!month || *month < 1 || *month > 12 || !scanner.take('-')) return std::nullopt;
    const auto day = scanner.digits(2);
    // The month was checked above, so the table lookup is in range. 2023-02-29 is refused,
    // 2024-02-29 accepted.
    if (!day || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
    return CalendarDate{static_cast<std::int32_t>(*year), static_cast<std::uint8_t>(*month),
                        static_cast<std::uint8_t>(*day)};
}

std::optional<TimeOfDay> read_time(DateTimeScanner &scanner) {
    const auto hour = scanner.digits(2);
    if (!hour || *hour > 23 || !scanner.take(':')) return std::nullopt;
    const auto minute = scanner.digits(2);
    if (!minute || *minute > 59 || !scanner.take(':')) return std::nullopt;
    const auto second = scanner.digits(2);
    if (!second || *second > 59) return std::nullopt;
    TimeOfDay time{static_cast<std::uint8_t>(*hour), static_cast<std::uint8_t>(*minute),
                   static_cast<std::uint8_t>(*second), 0};
    if (scanner.take('.')) {
        std::size_t count = 0;
        auto fraction = scanner.digit_run(1, 9, count);
        if (!fraction) return std::nullopt;
        // Scales the fraction to nanoseconds by its written length: ".5" is read as 5 with count 1
        // and becomes 500,000,000.
        for (; count < 9; ++count) *fraction *= 10;
        time.nanosecond = *fraction;
    }
    return time;
}

std::optional<DateTime> read_datetime(DateTimeScanner &scanner) {
    const auto date = read_date(scanner);
    if (!date || !scanner.take(' ')) return std::nullopt;
    const auto time = read_time(scanner);
    if (!time) return std::nullopt;
    return DateTime{*date, *time};
}

std::size_t date_text(const CalendarDate &date, char *out) {
    char *end = write_year(date.year, out);
    *end++ = '-';
    end = write_two_digits(date.month, end);
    *end++ = '-';
    end = write_two_digits(date.day, end);
    return static_cast<std::size_t>(end - out);
}

std::size_t time_text(const TimeOfDay &time, char *out) {
    char *end = write_two_digits(time.hour, out);
    *end++ = ':';
    end = write_two_digits(time.minute, end);
    *end++ = ':';
    end = write_two_digits(time.second, end);
    end = write_fraction(time.nanosecond, end);
    return static_cast<std::size_t>(end - out);
}

std::size_t datetime_text(const CalendarDate &date, const TimeOfDay &time, char *out, char separator) {
    std::size_t size = date_text(date, out);
    // The time starts right after the separator, so `out` needs room for max_datetime_text
    // characters.
    out[size++] = separator;
    return size + time_text(time, out + size);
}

std::optional<std::string_view> without_long_year_sign(std::string_view text) {
    if (!text.starts_with('+')) return std::nullopt;
    const std::string_view unsigned_text = text.substr(1);
    const auto year_end = unsigned_text.find_first_not_of("0123456789");
    // Four digits or fewer are never written with a sign.
    if (year_end == std::string_view::npos || year_end < 5 || unsigned_text[year_end] != '-') return std::nullopt;
    // The result is a view into the caller's text and must not outlive it.
    return unsigned_text;
}

Json date_to_json(const CalendarDate &date) {
    // Left uninitialised on purpose: only the written length is read.
    std::array<char, max_date_text> text;
    return text_json(text.data(), date_text(date, text.data()));
}

Json time_to_json(const TimeOfDay &time) {
    std::array<char, max_time_text> text;
    return text_json(text.data(), time_text(time, text.data()));
}

Json datetime_to_json(const CalendarDate &date, const TimeOfDay &time) {
    std::array<char, max_datetime_text> text;
    return text_json(text.data(), datetime_text(date, time, text.data()));
}

bool append_date_cell(records::ResultRows &rows, std::string_view text) {
    DateTimeScanner scanner(text);
    const auto date = read_date(scanner);
    if (!date || !scanner.at_end()) return false;
    std::array<char, max_date_text> out;
    rows.append_text({out.data(), date_text(*date, out.data())});
    return true;
}

bool append_time_cell(records::ResultRows &rows, std::string_view text) {
    DateTimeScanner scanner(text);
    const auto time = read_time(scanner);
    // Trailing characters, such as an offset, refuse the whole text. "12:30:00.5" is accepted and
    // appended as "12:30:00.500".
    if (!time || !scanner.at_end()) return false;
    std::array<char, max_time_text> out;
    rows.append_text({out.data(), time_text(*time, out.data())});
    return true;
}

bool append_datetime_cell(records::ResultRows &rows, std::string_view text) {
    DateTimeScanner scanner(text);
    const auto value = read_datetime(scanner);
    if (!value || !scanner.at_end()) return false;
    std::array<char, max_datetime_text> out;
    rows.append_text({out.data(), datetime_text(value->date, value->time, out.data())});
    return true;
}

}  // namespace morvex::util

// The fixed texts of dates and times in cells: year-month-day and hour:minute:second with the
// shortest of a millisecond, microsecond or nanosecond fraction, and the readers of the ISO texts
// servers send. Shared by every driver whose server hands over calendar values. Invariant: a text
// never exceeds the max_*_text size of its kind, so the buffer forms can write into fixed room
// without checks; a reader accepts only real calendar dates and times of one day.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/result_rows.hpp"

namespace morvex::util {

using Json = nlohmann::json;

// A date of the proleptic Gregorian calendar; year 0 is 1 BC. month 1-12, day 1-31.
struct CalendarDate {
    std::int32_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
};

// Days since 1970-01-01 (negative before it) of a date, and back. |days| below 2^60; a day whose
// year does not fit 32 bits has no CalendarDate.
std::int64_t days_from_civil(const CalendarDate &date);
std::optional<CalendarDate> civil_from_days(std::int64_t days);

// hour 0-23, minute and second 0-59, nanosecond below 1,000,000,000.
struct TimeOfDay {
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::uint32_t nanosecond = 0;
};

inline constexpr std::size_t max_date_text = 17;  // "+2147483647-12-31"
inline constexpr std::size_t max_time_text = 18;  // "23:59:59.123456789"
inline constexpr std::size_t max_datetime_text = max_date_text + 1 + max_time_text;

// The buffer forms write the text (no quotes) at `out` and answer its length.
std::size_t date_text(const CalendarDate &date, char *out);
std::size_t time_text(const TimeOfDay &time, char *out);
// `separator` stands between the date and the time: a blank, or "T" in RFC 3339 instants.
std::size_t datetime_text(const CalendarDate &date, const TimeOfDay &time, char *out, char separator = ' ');

struct DateTime {
    CalendarDate date;
    TimeOfDay time;
};

// A forward reader over one value's text, for the date and time readers below and the offsets and
// suffixes a driver reads after them.
class DateTimeScanner {
public:
    explicit DateTimeScanner(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }
    bool take(char expected);
    // Exactly `count` decimal digits.
    std::optional<std::uint32_t> digits(std::size_t count);
    // A run of `min` to `max` decimal digits, as long as it goes; the run's length in `count`.
    std::optional<std::uint32_t> digit_run(std::size_t min, std::size_t max, std::size_t &count);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// year-month-day with a year of four to nine digits; a year with a suffix (" BC") is left unread.
std::optional<CalendarDate> read_date(DateTimeScanner &scanner);
// hour:minute:second with up to nine fraction digits; 24:00:00 is no time of day.
std::optional<TimeOfDay> read_time(DateTimeScanner &scanner);
// A date, one blank, a time.
std::optional<DateTime> read_datetime(DateTimeScanner &scanner);

// A text that begins with a year past 9999 as date_text writes it ("+10000-01-01", with what follows
// it), without the "+": the form PostgreSQL reads such a year in, and refuses with the sign. None
// for any other text.
std::optional<std::string_view> without_long_year_sign(std::string_view text);

Json date_to_json(const CalendarDate &date);
Json time_to_json(const TimeOfDay &time);
Json datetime_to_json(const CalendarDate &date, const TimeOfDay &time);

// The cell of a whole ISO text of a date, a time of day, or a date and time, rewritten in the fixed
// form above. A text that is not one answers false and appends nothing.
bool append_date_cell(records::ResultRows &rows, std::string_view text);
bool append_time_cell(records::ResultRows &rows, std::string_view text);
bool append_datetime_cell(records::ResultRows &rows, std::string_view text);

}  // namespace morvex::util

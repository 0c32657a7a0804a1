// The fixed texts of dates and times in cells: year-month-day and hour:minute:second with the
// shortest of a millisecond, microsecond or nanosecond fraction. Shared by every driver whose server
// hands over calendar values. Invariant: a text never exceeds the max_*_text size of its kind, so
// the buffer forms can write into fixed room without checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/values.hpp"

namespace morvex::db::pg_common {

// A date of the proleptic Gregorian calendar; year 0 is 1 BC. month 1-12, day 1-31.
struct CalendarDate {
    std::int32_t year = 1970;
    std::uint8_t month = 1;
    std::uint8_t day = 1;
};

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

util::Json date_to_json(const CalendarDate &date);
util::Json time_to_json(const TimeOfDay &time);
util::Json datetime_to_json(const CalendarDate &date, const TimeOfDay &time);

}  // namespace morvex::db::pg_common

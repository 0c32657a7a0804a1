// Writing dates and times as cell texts; see datetime_text.hpp. Invariant: no allocation on the
// buffer forms, which run once per cell on large results.
#include "db/pg_common/datetime_text.hpp"

#include <array>
#include <string>

namespace morvex::db::pg_common {
namespace {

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
    char digits[10];
    int count = 0;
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
    if (nanosecond % 1'000'000 == 0) {
        nanosecond /= 1'000'000;
        digits = 3;
    } else if (nanosecond % 1'000 == 0) {
        nanosecond /= 1'000;
        digits = 6;
    }
    *out++ = '.';
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + nanosecond % 10);
        nanosecond /= 10;
    }
    return out + digits;
}

util::Json text_json(const char *text, std::size_t size) { return std::string(text, size); }

}  // namespace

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
    out[size++] = separator;
    return size + time_text(time, out + size);
}

util::Json date_to_json(const CalendarDate &date) {
    std::array<char, max_date_text> text;
    return text_json(text.data(), date_text(date, text.data()));
}

util::Json time_to_json(const TimeOfDay &time) {
    std::array<char, max_time_text> text;
    return text_json(text.data(), time_text(time, text.data()));
}

util::Json datetime_to_json(const CalendarDate &date, const TimeOfDay &time) {
    std::array<char, max_datetime_text> text;
    return text_json(text.data(), datetime_text(date, time, text.data()));
}

}  // namespace morvex::db::pg_common

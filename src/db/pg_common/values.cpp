// Reading the server's value texts by column type; see values.hpp. Invariant: a reader accepts a
// text only when it reads whole as its type in the form the server writes under the session's
// DateStyle ISO; anything else (infinity, BC dates, another DateStyle) answers false and keeps its text.
#include "db/pg_common/values.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "db/numeric_cell.hpp"
#include "util/datetime_text.hpp"
#include "util/sql/numeric.hpp"

namespace morvex::db::pg_common {
namespace {

using util::DateTime;
using util::DateTimeScanner;
using util::TimeOfDay;
using util::sql::read_whole;

// The offset from UTC in seconds: +HH, +HH:MM or +HH:MM:SS (historical zones keep seconds).
std::optional<std::int32_t> read_utc_offset(DateTimeScanner &scanner) {
    // Reads the sign, two hour digits and then optional minutes and seconds, where seconds are
    // looked for only after minutes. "-03:30" gives -(3 * 3600 + 30 * 60) = -12600. A missing sign
    // answers nullopt, so a timestamptz text without an offset is not converted.
    int sign = 1;
    if (scanner.take('-')) {
        sign = -1;
    } else if (!scanner.take('+')) {
        return std::nullopt;
    }
    const auto hours = scanner.digits(2);
    if (!hours) return std::nullopt;
    std::uint32_t minutes = 0;
    std::uint32_t seconds = 0;
    if (scanner.take(':')) {
        const auto read = scanner.digits(2);
        if (!read || *read > 59) return std::nullopt;
        minutes = *read;
        if (scanner.take(':')) {
            const auto read_seconds = scanner.digits(2);
            if (!read_seconds || *read_seconds > 59) return std::nullopt;
            seconds = *read_seconds;
        }
    }
    // The sum is unsigned, so it is cast before the sign is applied; multiplying an unsigned value
    // by -1 would wrap instead of going negative.
    return sign * static_cast<std::int32_t>(*hours * 3600 + minutes * 60 + seconds);
}

// The same instant in UTC.
std::optional<DateTime> to_utc(const DateTime &local, std::int32_t offset_seconds) {
    if (offset_seconds == 0) return local;  // the session's own time zone, UTC
    constexpr std::int64_t seconds_per_day = 86400;
    const std::int64_t local_seconds = local.time.hour * 3600 + local.time.minute * 60 + local.time.second;
    // Local time is UTC plus the offset, so the offset is subtracted, and the result may fall on
    // the day before or after. For 01:00:00 at +05:30 this is 3600 - 19800 = -16200; the shift
    // below becomes -1 day and the second of the day 70200, which is 19:30:00 on the previous
    // date.
    const std::int64_t seconds = local_seconds - offset_seconds;
    // Rounded down, so that the seconds of the day are never negative.
    const std::int64_t day_shift = seconds >= 0 ? seconds / seconds_per_day : (seconds + 1) / seconds_per_day - 1;
    const std::int64_t second_of_day = seconds - day_shift * seconds_per_day;
    const auto date = util::civil_from_days(util::days_from_civil(local.date) + day_shift);
    // The shifted day count may have no date to stand for it; the conversion then fails and the
    // cell keeps the server's text.
    if (!date) return std::nullopt;
    // The offset is in whole seconds, so the fraction carries over unchanged.
    const TimeOfDay time{static_cast<std::uint8_t>(second_of_day / 3600),
                         static_cast<std::uint8_t>(second_of_day / 60 % 60),
                         static_cast<std::uint8_t>(second_of_day % 60), local.time.nanosecond};
    return DateTime{*date, time};
}

// A leading "+" is read as no sign; std::from_chars takes only "-".
std::string_view without_plus(std::string_view text) {
    // The sign is dropped only when something other than a second sign follows. Otherwise "+-5"
    // would turn into "-5" and be accepted as a number, and a lone "+" would become empty.
    if (text.size() >= 2 && text[0] == '+' && text[1] != '-' && text[1] != '+') text.remove_prefix(1);
    return text;
}

template <class Integer>
std::optional<Integer> read_integer(std::string_view text) {
    return read_whole<Integer>(without_plus(text));
}

// Decimal notation or the server's three words; std::from_chars alone would also take "inf" or "nan(1)".
template <class Float>
std::optional<Float> read_float(std::string_view text) {
    using limits = std::numeric_limits<Float>;
    // The words are matched exactly and before any sign is removed, so "+Infinity" or "nan"
    // matches none of them and is turned away by the first-character check below.
    if (text == "NaN") return limits::quiet_NaN();
    if (text == "Infinity") return limits::infinity();
    if (text == "-Infinity") return -limits::infinity();
    text = without_plus(text);
    const std::string_view unsigned_part = text.starts_with('-') ? text.substr(1) : text;
    // After an optional minus the text must begin with a digit or a point, which keeps words away
    // from read_whole. A lone "-" leaves the part empty, so emptiness is tested before its first
    // character is read.
    if (unsigned_part.empty() || !((unsigned_part[0] >= '0' && unsigned_part[0] <= '9') || unsigned_part[0] == '.'))
        return std::nullopt;
    return read_whole<Float>(text);
}

// Answers the digit in lower case, or '\0' for a character that is not hexadecimal; no digit maps
// to '\0', so callers can use it as the failure mark.
char hex_digit_lower(char c) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) return c;
    if (c >= 'A' && c <= 'F') return static_cast<char>(c - 'A' + 'a');
    return '\0';
}

// An RFC 3339 instant in UTC, always "+00:00", never "Z".
bool append_timestamptz(records::ResultRows &rows, std::string_view text) {
    static constexpr std::string_view utc = "+00:00";
    DateTimeScanner scanner(text);
    const auto local = read_datetime(scanner);
    if (!local) return false;
    const auto offset = read_utc_offset(scanner);
    // Text left over after the offset, such as a trailing " BC", fails here rather than being
    // dropped from the value.
    if (!offset || !scanner.at_end()) return false;
    const auto instant = to_utc(*local, *offset);
    if (!instant) return false;
    // Sized for the longest date and time text plus the six characters of the suffix, which is
    // copied in right after the length that datetime_text returns.
    std::array<char, util::max_datetime_text + utc.size()> out;
    std::size_t size = util::datetime_text(instant->date, instant->time, out.data(), 'T');
    std::copy(utc.begin(), utc.end(), out.data() + size);
    rows.append_text({out.data(), size + utc.size()});
    return true;
}

// 8-4-4-4-12 hexadecimal digits, written in lower case.
bool append_uuid(records::ResultRows &rows, std::string_view text) {
    constexpr std::size_t uuid_text = 36;
    // The exact length is checked first, so every index in the loop is within the text: 32 digits
    // and 4 hyphens.
    if (text.size() != uuid_text) return false;
    std::array<char, uuid_text> out;
    for (std::size_t i = 0; i < uuid_text; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return false;
            out[i] = '-';
        } else if ((out[i] = hex_digit_lower(text[i])) == '\0') {
            return false;
        }
    }
    rows.append_text({out.data(), out.size()});
    return true;
}

// The hex format "\x" and pairs of digits; the older escape format is left as text.
bool append_bytea(records::ResultRows &rows, std::string_view text) {
    // The prefix is two characters long, so an even total means whole pairs of digits. "\x" alone
    // passes and stands for an empty value.
    if (!text.starts_with("\\x") || text.size() % 2 != 0) return false;
    // All digits are checked before any room is taken in the rows. A failure after
    // append_text_in_place would leave a cell behind, and the caller would then add the raw text
    // as a second one.
    for (std::size_t i = 2; i < text.size(); ++i) {
        if (hex_digit_lower(text[i]) == '\0') return false;
    }
    char *out = rows.append_text_in_place(text.size());
    out[0] = '\\';
    out[1] = 'x';
    for (std::size_t i = 2; i < text.size(); ++i) out[i] = hex_digit_lower(text[i]);
    return true;
}

template <class Integer>
bool append_integer(records::ResultRows &rows, std::string_view text) {
    const auto value = read_integer<Integer>(text);
    if (!value) return false;
    rows.append_integer(*value);
    return true;
}

// Answers true once the value has its cell. On false the callers append the text themselves, so a
// case that gives up must not have appended anything, or the row would gain an extra cell.
bool append_converted(records::ResultRows &rows, Oid type, std::string_view text) {
    switch (type) {
    case bool_oid:
        if (text != "t" && text != "f") return false;
        rows.append_boolean(text == "t");
        return true;
    case int2_oid: return append_integer<std::int16_t>(rows, text);
    case int4_oid: return append_integer<std::int32_t>(rows, text);
    case int8_oid: return append_integer<std::int64_t>(rows, text);
    // Read at single precision and passed to append_float, not append_real: 0.1 read as a float
    // and widened to double would be 0.10000000149011612.
    case float4_oid:
        if (const auto value = read_float<float>(text)) {
            rows.append_float(*value);
            return true;
        }
        return false;
    case float8_oid:
        if (const auto value = read_float<double>(text)) {
            rows.append_real(*value);
            return true;
        }
        return false;
    // Reported as converted whatever the text holds, so the callers' text fallback never runs for
    // numeric columns.
    case numeric_oid: db::append_numeric_cell(rows, text); return true;
    case date_oid: return util::append_date_cell(rows, text);
    case time_oid: return util::append_time_cell(rows, text);
    case timestamp_oid: return util::append_datetime_cell(rows, text);
    case timestamptz_oid: return append_timestamptz(rows, text);
    case uuid_oid: return append_uuid(rows, text);
    case bytea_oid: return append_bytea(rows, text);
    default: return false;
    }
}

}  // namespace

void append_typed_text(records::ResultRows &rows, Oid type, std::string_view text) {
    if (!append_converted(rows, type, text)) rows.append_text(text);
}

void append_typed_kept_text(records::ResultRows &rows, Oid type, std::string_view text) {
    if (!append_converted(rows, type, text)) rows.append_kept_text(text);
}

void value_to_json(records::ResultRows &rows, const PGresult *result, int row, int column) {
    // Tested first because libpq gives an empty string as the value of an SQL NULL, which could
    // not be told apart from a real empty text.
    if (PQgetisnull(result, row, column)) {
        rows.append_null();
        return;
    }
    // The view points into the result's own memory and is valid only until the result is cleared.
    const std::string_view text(PQgetvalue(result, row, column),
                                static_cast<std::size_t>(PQgetlength(result, row, column)));
    append_typed_text(rows, PQftype(result, column), text);
}

void row_to_json(records::ResultRows &rows, const PGresult *result, int row) {
    // A negative count is raised to zero before the cast, which would otherwise make it a huge
    // unsigned number. With a width of 2 and 3 result columns, the third is left out; with a width
    // of 5, only 3 are converted before the row is ended.
    const auto own = static_cast<std::size_t>(std::max(PQnfields(result), 0));
    const auto cells = static_cast<int>(std::min(rows.width(), own));
    for (int column = 0; column < cells; ++column) value_to_json(rows, result, row, column);
    rows.end_row();
}

}  // namespace morvex::db::pg_common

// Text forms of decoded CQL values; see value_texts.hpp. Invariant: dates and instants come from the
// counts alone (proleptic Gregorian calendar, floor division before 1970), never from a time zone.
#include "db/cassandra/value_texts.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "db/cassandra/varint_digits.hpp"
#include "util/datetime_text.hpp"
#include "util/hex.hpp"

namespace morvex::db::cassandra {
namespace {

constexpr std::int64_t first_year = -262'143;
constexpr std::int64_t last_year = 262'142;
constexpr std::int64_t milliseconds_per_day = 86'400'000;
constexpr std::int64_t nanoseconds_per_day = 86'400'000'000'000;
// Beyond this many zeros between the digits and the point, a decimal is written with an exponent:
// a scale of a billion is a valid CQL decimal and would otherwise become a gigabyte of zeros.
constexpr std::int64_t max_plain_zeros = 4096;

std::optional<util::CalendarDate> calendar_date(std::int64_t days_since_1970) {
    const auto date = util::civil_from_days(days_since_1970);
    if (!date || date->year < first_year || date->year > last_year) return std::nullopt;
    return date;
}

std::string date_only(const util::CalendarDate &date) {
    char text[util::max_date_text];
    return std::string(text, util::date_text(date, text));
}

std::int64_t floor_div(std::int64_t value, std::int64_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}

}  // namespace

std::string varint_to_decimal_text(std::span<const std::uint8_t> big_endian) { return *varint_digits(big_endian, {}); }

std::string cql_decimal_text(std::span<const std::uint8_t> unscaled, std::int32_t scale) {
    return *cql_decimal_text(unscaled, scale, {});
}

std::optional<std::string> cql_decimal_text(std::span<const std::uint8_t> unscaled, std::int32_t scale,
                                            const StopCheck &stop) {
    auto converted = varint_digits(unscaled, stop);
    if (!converted) return std::nullopt;
    auto &digits = *converted;
    const bool negative = digits.starts_with('-');
    if (negative) digits.erase(0, 1);
    const std::string_view sign = negative ? "-" : "";
    const std::int64_t point = scale;
    if (point == 0) return fmt::format("{}{}", sign, digits);
    // Written out, a negative scale would read back as scale 0: another key to Cassandra.
    if (point < 0) return fmt::format("{}{}E{}", sign, digits, -point);
    const auto length = static_cast<std::int64_t>(digits.size());
    if (length <= point) {
        if (point - length + 1 > max_plain_zeros) return fmt::format("{}{}E{}", sign, digits, -point);
        digits.insert(0, static_cast<std::size_t>(point - length + 1), '0');
    }
    const auto whole = digits.size() - static_cast<std::size_t>(point);
    return fmt::format("{}{}.{}", sign, std::string_view(digits).substr(0, whole),
                       std::string_view(digits).substr(whole));
}

std::string cql_date_text(std::uint32_t days) {
    constexpr std::int64_t day_1970_01_01 = std::int64_t{1} << 31;
    const auto date = calendar_date(std::int64_t{days} - day_1970_01_01);
    if (!date) return std::to_string(days);
    return date_only(*date);
}

std::string cql_time_text(std::int64_t nanoseconds) {
    if (nanoseconds < 0 || nanoseconds >= nanoseconds_per_day) return std::to_string(nanoseconds);
    const std::int64_t seconds = nanoseconds / 1'000'000'000;
    auto text = fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
    auto fraction = nanoseconds % 1'000'000'000;
    if (fraction == 0) return text;
    int digits = 9;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    return text + fmt::format(".{:0{}}", fraction, digits);
}

std::string cql_timestamp_text(std::int64_t milliseconds) {
    const auto day = floor_div(milliseconds, milliseconds_per_day);
    const auto date = calendar_date(day);
    if (!date) return std::to_string(milliseconds);
    const auto of_day = milliseconds - day * milliseconds_per_day;
    const auto seconds = of_day / 1000;
    return fmt::format("{} {:02}:{:02}:{:02}.{:03}Z", date_only(*date), seconds / 3600, seconds / 60 % 60, seconds % 60,
                       of_day % 1000);
}

std::optional<std::int64_t> cql_timestamp_milliseconds(std::string_view text) {
    util::DateTimeScanner scanner(text);
    const bool negative = scanner.take('-');
    if (!negative) scanner.take('+');
    auto read = util::read_datetime(scanner);
    if (!read || !scanner.take('Z') || !scanner.at_end()) return std::nullopt;
    if (negative) read->date.year = -read->date.year;
    const auto &time = read->time;
    const std::int64_t of_day = ((time.hour * 60 + time.minute) * 60 + time.second) * std::int64_t{1000} +
                                time.nanosecond / 1'000'000;
    // A year of nine digits passes the 64-bit count of milliseconds: no such instant.
    std::int64_t milliseconds = 0;
    if (__builtin_mul_overflow(util::days_from_civil(read->date), milliseconds_per_day, &milliseconds) ||
        __builtin_add_overflow(milliseconds, of_day, &milliseconds)) {
        return std::nullopt;
    }
    return milliseconds;
}

std::string inet_text(std::span<const std::uint8_t> address) {
    if (address.size() == 4) return fmt::format("{}.{}.{}.{}", address[0], address[1], address[2], address[3]);
    // The decoder hands over 4 or 16 bytes; anything else is shown as the bytes it is.
    if (address.size() != 16) return "0x" + util::hex_encode(address);
    std::array<std::uint16_t, 8> groups;
    for (std::size_t at = 0; at < groups.size(); ++at)
        groups[at] = static_cast<std::uint16_t>(address[2 * at] << 8 | address[2 * at + 1]);
    // An IPv4-mapped address keeps its IPv4 part in dotted form.
    const bool mapped = std::all_of(groups.begin(), groups.begin() + 5, [](auto group) { return group == 0; }) &&
                        groups[5] == 0xffff;
    if (mapped) return fmt::format("::ffff:{}", inet_text(address.subspan(12)));
    // The longest run of two or more zero groups (the first of equal runs) becomes "::".
    std::size_t run_start = groups.size();
    std::size_t run_length = 1;
    for (std::size_t at = 0; at < groups.size();) {
        if (groups[at] != 0) {
            ++at;
            continue;
        }
        const auto start = at;
        while (at < groups.size() && groups[at] == 0) ++at;
        if (at - start > run_length) {
            run_start = start;
            run_length = at - start;
        }
    }
    std::string text;
    for (std::size_t at = 0; at < groups.size(); ++at) {
        if (at == run_start) {
            text += "::";
            at += run_length - 1;
            continue;
        }
        if (!text.empty() && !text.ends_with(':')) text += ':';
        text += fmt::format("{:x}", groups[at]);
    }
    return text;
}

std::string uuid_text(const std::array<std::uint8_t, 16> &bytes) {
    const auto hex = util::hex_encode(bytes);
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20));
}

}  // namespace morvex::db::cassandra

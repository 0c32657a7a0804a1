// SQL Server cells to JSON; see values.hpp. Invariant: the date and time texts are computed from the
// counters alone (proleptic Gregorian calendar, 400-year cycles), so no server setting or locale
// can change them, and no counter, however corrupt, makes a conversion fail.
#include "db/mssql/values.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "util/datetime_text.hpp"
#include "util/hex.hpp"
#include "util/json_numbers.hpp"

namespace morvex::db::mssql {
namespace {

constexpr std::int64_t seconds_per_day = 86'400;
// 0001-01-01 and 1900-01-01 counted from 1970-01-01.
constexpr std::int64_t day_0001_01_01 = -719'162;
constexpr std::int64_t day_1900_01_01 = -25'567;

// yyyy-mm-dd of `days` after `epoch`; a count beyond every calendar year (only from a corrupt
// value) keeps its raw form.
std::string date_after(std::int64_t epoch, std::int64_t days, std::string_view epoch_text) {
    const auto date = util::civil_from_days(epoch + days);
    if (!date) return fmt::format("{}{:+} days", epoch_text, days);
    char text[util::max_date_text];
    return std::string(text, util::date_text(*date, text));
}

// 10^min(scale, 9): the units per second of a time of that scale.
std::uint64_t units_per_second(std::uint8_t scale) {
    std::uint64_t units = 1;
    for (std::uint8_t digit = 0; digit < scale && digit < 9; ++digit) units *= 10;
    return units;
}

std::string decimal_digits(unsigned __int128 magnitude) {
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(magnitude % 10)));
        magnitude /= 10;
    } while (magnitude != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
}

// Every digit of the scale, trailing zeros included: 150 with scale 2 is 1.50.
std::string numeric_text(__int128 value, std::uint8_t scale) {
    // Through the unsigned type: the magnitude of the smallest value does not fit the signed one.
    const auto magnitude = value < 0 ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    std::string digits = decimal_digits(magnitude);
    const std::string_view sign = value < 0 ? "-" : "";
    if (scale == 0) return fmt::format("{}{}", sign, digits);
    if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
    const auto whole = digits.size() - scale;
    return fmt::format("{}{}.{}", sign, std::string_view(digits).substr(0, whole),
                       std::string_view(digits).substr(whole));
}

// The first three groups are little-endian on the wire; SQL Server shows them most significant first.
std::string guid_text(const std::array<std::uint8_t, 16> &bytes) {
    static constexpr std::array<std::uint8_t, 16> display_order = {3, 2, 1,  0,  5,  4,  7,  6,
                                                                   8, 9, 10, 11, 12, 13, 14, 15};
    std::array<std::uint8_t, 16> ordered;
    for (std::size_t at = 0; at < ordered.size(); ++at) ordered[at] = bytes[display_order[at]];
    const auto hex = util::hex_encode(ordered);
    return fmt::format("{}-{}-{}-{}-{}", hex.substr(0, 8), hex.substr(8, 4), hex.substr(12, 4), hex.substr(16, 4),
                       hex.substr(20));
}

struct CellToJson {
    Json operator()(const MssqlNull &) const { return nullptr; }
    Json operator()(const MssqlTinyInt &cell) const { return cell.value; }
    Json operator()(const MssqlSmallInt &cell) const { return cell.value; }
    Json operator()(const MssqlInt &cell) const { return cell.value; }
    Json operator()(const MssqlBigInt &cell) const { return util::i64_to_json(cell.value); }
    Json operator()(const MssqlReal &cell) const { return util::f32_to_json(cell.value); }
    Json operator()(const MssqlFloat &cell) const { return util::f64_to_json(cell.value); }
    Json operator()(const MssqlBit &cell) const { return cell.value; }
    Json operator()(const MssqlString &cell) const { return cell.utf8; }
    Json operator()(const MssqlGuid &cell) const { return guid_text(cell.bytes); }
    Json operator()(const MssqlBinary &cell) const { return "0x" + util::hex_encode(cell.bytes); }
    Json operator()(const MssqlNumeric &cell) const { return numeric_text(cell.value, cell.scale); }
    Json operator()(const MssqlXml &cell) const { return cell.utf8; }
    Json operator()(const MssqlDateTime &cell) const {
        return mssql_datetime_text(cell.days_since_1900, cell.ticks_of_300th);
    }
    Json operator()(const MssqlSmallDateTime &cell) const {
        return mssql_smalldatetime_text(cell.days_since_1900, cell.minutes);
    }
    Json operator()(const MssqlTime &cell) const { return mssql_time_text(cell.increments, cell.scale); }
    Json operator()(const MssqlDate &cell) const { return mssql_date_text(cell.days_since_0001); }
    Json operator()(const MssqlDateTime2 &cell) const {
        return mssql_datetime2_text(cell.time.increments, cell.time.scale, cell.days_since_0001);
    }
    Json operator()(const MssqlDateTimeOffset &cell) const {
        return mssql_datetimeoffset_text(cell.utc.time.increments, cell.utc.time.scale, cell.utc.days_since_0001,
                                         cell.offset_minutes);
    }
};

}  // namespace

Json mssql_cell_to_json(const MssqlCell &cell) { return std::visit(CellToJson{}, cell); }

MssqlRowSet mssql_rows_to_json(MssqlResultSet result) {
    MssqlRowSet set;
    if (result.rows.empty()) return set;
    set.columns = std::move(result.columns);
    set.rows.reserve(result.rows.size());
    for (const auto &row : result.rows) {
        auto &cells = set.rows.emplace_back();
        cells.reserve(row.size());
        for (const auto &cell : row) cells.push_back(mssql_cell_to_json(cell));
    }
    return set;
}

std::string mssql_time_text(std::uint64_t increments, std::uint8_t scale) {
    const auto units = units_per_second(scale);
    const auto whole = increments / units;
    auto fraction = increments % units;
    auto text = fmt::format("{:02}:{:02}:{:02}", whole / 3600, whole / 60 % 60, whole % 60);
    if (fraction == 0) return text;
    int digits = scale < 9 ? scale : 9;
    while (fraction % 10 == 0) {
        fraction /= 10;
        --digits;
    }
    return text + fmt::format(".{:0{}}", fraction, digits);
}

std::string mssql_date_text(std::uint32_t days_since_0001) {
    return date_after(day_0001_01_01, days_since_0001, "0001-01-01");
}

std::string mssql_datetime_text(std::int32_t days_since_1900, std::uint32_t ticks_of_300th) {
    // Rounded as SQL Server shows it: 1 tick is 3 ms, 2 ticks 7 ms.
    const std::uint64_t milliseconds = (std::uint64_t{ticks_of_300th} * 10 + 1) / 3;
    return fmt::format("{} {}", date_after(day_1900_01_01, days_since_1900, "1900-01-01"),
                       mssql_time_text(milliseconds, 3));
}

std::string mssql_smalldatetime_text(std::uint16_t days_since_1900, std::uint16_t minutes) {
    return fmt::format("{} {}", date_after(day_1900_01_01, days_since_1900, "1900-01-01"),
                       mssql_time_text(std::uint64_t{minutes} * 60, 0));
}

std::string mssql_datetime2_text(std::uint64_t increments, std::uint8_t scale, std::uint32_t days_since_0001) {
    return fmt::format("{} {}", mssql_date_text(days_since_0001), mssql_time_text(increments, scale));
}

std::string mssql_datetimeoffset_text(std::uint64_t increments, std::uint8_t scale, std::uint32_t days_since_0001,
                                      std::int16_t offset_minutes) {
    const auto units = units_per_second(scale);
    const auto fraction = increments % units;
    // Wide enough for any counter: a corrupt time may hold up to 2^64 - 1 seconds.
    const __int128 local_seconds = static_cast<__int128>(days_since_0001) * seconds_per_day +
                                   static_cast<__int128>(increments / units) +
                                   static_cast<__int128>(offset_minutes) * 60;
    // Floored: a negative offset on the first day reaches back before 0001-01-01.
    __int128 day = local_seconds / seconds_per_day;
    __int128 second_of_day = local_seconds % seconds_per_day;
    if (second_of_day < 0) {
        second_of_day += seconds_per_day;
        --day;
    }
    const int offset = offset_minutes;
    const int magnitude = offset < 0 ? -offset : offset;
    return fmt::format(
        "{} {}{}{:02}:{:02}", date_after(day_0001_01_01, static_cast<std::int64_t>(day), "0001-01-01"),
        mssql_time_text(static_cast<std::uint64_t>(second_of_day) * units + fraction, scale < 9 ? scale : 9),
        offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

}  // namespace morvex::db::mssql

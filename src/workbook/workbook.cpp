// Opening a workbook by content, the error values' texts and the serial date conversion shared by
// every reader. Invariant: the formats are tried in the fixed order .xls, .xlsx/.xlsm, .xlsb, .ods,
// and the first that recognises the bytes decides the outcome.
#include "workbook/workbook.hpp"

#include <array>
#include <cmath>
#include <utility>

namespace morvex::workbook {
namespace {

constexpr std::array<std::pair<CellError, std::string_view>, 8> error_texts{{
    {CellError::DivisionByZero, "#DIV/0!"},
    {CellError::NotAvailable, "#N/A"},
    {CellError::Name, "#NAME?"},
    {CellError::Null, "#NULL!"},
    {CellError::Number, "#NUM!"},
    {CellError::Reference, "#REF!"},
    {CellError::Value, "#VALUE!"},
    {CellError::Data, "#DATA!"},
}};

// Days since 1970-01-01 to a proleptic Gregorian date (the well-known era-based conversion).
void civil_from_days(std::int64_t days, CalendarDateTime &out) {
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<std::uint32_t>(days - era * 146097);
    const std::uint32_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const std::uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const std::uint32_t month_index = (5 * day_of_year + 2) / 153;
    out.day = static_cast<std::uint8_t>(day_of_year - (153 * month_index + 2) / 5 + 1);
    out.month = static_cast<std::uint8_t>(month_index < 10 ? month_index + 3 : month_index - 9);
    out.year = static_cast<std::int32_t>(static_cast<std::int64_t>(year_of_era) + era * 400 + (out.month <= 2));
}

}  // namespace

std::string_view error_text(CellError error) {
    for (const auto &[value, text] : error_texts)
        if (value == error) return text;
    return "#VALUE!";
}

std::optional<CellError> error_from_text(std::string_view text) {
    for (const auto &[value, known] : error_texts)
        if (known == text) return value;
    return std::nullopt;
}

std::optional<CalendarDateTime> calendar_date_time(const DateSerial &date) {
    // Beyond this many days either way the year leaves 0-9999 anyway; the bound keeps the
    // arithmetic below far from overflow.
    constexpr double max_days = 5'000'000;
    double serial = date.serial;
    if (!std::isfinite(serial) || std::fabs(serial) > max_days) return std::nullopt;
    if (date.date1904) serial += 1462;
    else if (serial < 60) serial += 1;
    constexpr std::int64_t ms_per_day = 86'400'000;
    const auto total_ms = static_cast<std::int64_t>(std::llround(serial * static_cast<double>(ms_per_day)));
    std::int64_t days = total_ms / ms_per_day;
    std::int64_t ms_of_day = total_ms % ms_per_day;
    if (ms_of_day < 0) {
        ms_of_day += ms_per_day;
        days -= 1;
    }
    constexpr std::int64_t days_1899_12_30_from_1970 = -25569;
    CalendarDateTime out;
    civil_from_days(days + days_1899_12_30_from_1970, out);
    if (out.year < 0 || out.year > 9999) return std::nullopt;
    out.hour = static_cast<std::uint8_t>(ms_of_day / 3'600'000);
    out.minute = static_cast<std::uint8_t>(ms_of_day / 60'000 % 60);
    out.second = static_cast<std::uint8_t>(ms_of_day / 1000 % 60);
    out.millisecond = static_cast<std::uint16_t>(ms_of_day % 1000);
    return out;
}

Result<WorkbookHandle> open_workbook(std::string_view bytes) {
    for (auto open : {open_xls, open_xlsx, open_xlsb, open_ods}) {
        auto opened = open(bytes);
        if (!opened || *opened) return opened;
    }
    return make_error("Cannot detect file format");
}

}  // namespace morvex::workbook

// SQL Server cells as the JSON values that cross the command bridge, and the texts of the date and
// time kinds, which the server sends as raw counters (days since an epoch, units since midnight, an
// offset in minutes). Invariant: nothing here fails; every cell of every kind has one JSON form, and
// an exact decimal is always a text with every digit of its scale, never a JSON number.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/mssql/cell.hpp"

namespace morvex::db::mssql {

using Json = nlohmann::json;

Json mssql_cell_to_json(const MssqlCell &cell);

// The rows of one result as JSON. A result without rows has no column names either: they are
// taken with the first row.
struct MssqlRowSet {
    std::vector<std::string> columns;
    std::vector<std::vector<Json>> rows;
};
MssqlRowSet mssql_rows_to_json(MssqlResultSet result);

// hh:mm:ss of `increments` units of 10^-scale s (hours not wrapped at 24), with the fraction's
// digits up to the scale and no trailing zeros; no fraction at all when it is zero.
std::string mssql_time_text(std::uint64_t increments, std::uint8_t scale);
// yyyy-mm-dd of 0001-01-01 plus the days.
std::string mssql_date_text(std::uint32_t days_since_0001);
// datetime: days from 1900-01-01 (negative before it) and ticks of 1/300 s, shown to the millisecond.
std::string mssql_datetime_text(std::int32_t days_since_1900, std::uint32_t ticks_of_300th);
std::string mssql_smalldatetime_text(std::uint16_t days_since_1900, std::uint16_t minutes);
std::string mssql_datetime2_text(std::uint64_t increments, std::uint8_t scale, std::uint32_t days_since_0001);
// The local date and time of a UTC value, then the offset as +hh:mm or -hh:mm.
std::string mssql_datetimeoffset_text(std::uint64_t increments, std::uint8_t scale, std::uint32_t days_since_0001,
                                      std::int16_t offset_minutes);

}  // namespace morvex::db::mssql

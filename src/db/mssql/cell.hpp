// One cell of a SQL Server result as the client delivers it: a typed value, or null. Date and time
// kinds keep the server's raw counters; their texts are made only by the value conversion, so the
// client never formats a date itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace morvex::db::mssql {

struct MssqlNull {};
struct MssqlTinyInt {
    std::uint8_t value;
};
struct MssqlSmallInt {
    std::int16_t value;
};
struct MssqlInt {
    std::int32_t value;
};
struct MssqlBigInt {
    std::int64_t value;
};
struct MssqlReal {
    float value;
};
// float; money and smallmoney arrive here too, as their stored units divided by 10,000.
struct MssqlFloat {
    double value;
};
struct MssqlBit {
    bool value;
};
struct MssqlString {
    std::string utf8;
};  // char, varchar, nchar, nvarchar, text, ntext
struct MssqlGuid {
    std::array<std::uint8_t, 16> bytes;
};  // in wire order (first three groups little-endian)
struct MssqlBinary {
    std::vector<std::uint8_t> bytes;
};                     // binary, varbinary, image, timestamp
struct MssqlNumeric {  // decimal and numeric
    __int128 value;    // the unscaled value: 150 with scale 2 is 1.50
    std::uint8_t scale;
};
struct MssqlXml {
    std::string utf8;
};
struct MssqlDateTime {
    std::int32_t days_since_1900;
    std::uint32_t ticks_of_300th;
};
struct MssqlSmallDateTime {
    std::uint16_t days_since_1900;
    std::uint16_t minutes;
};
struct MssqlTime {
    std::uint64_t increments;
    std::uint8_t scale;
};  // increments of 10^-scale s since midnight
struct MssqlDate {
    std::uint32_t days_since_0001;
};
struct MssqlDateTime2 {
    MssqlTime time;
    std::uint32_t days_since_0001;
};
struct MssqlDateTimeOffset {
    MssqlDateTime2 utc;
    std::int16_t offset_minutes;
};

using MssqlCell = std::variant<MssqlNull, MssqlTinyInt, MssqlSmallInt, MssqlInt, MssqlBigInt, MssqlReal, MssqlFloat,
                               MssqlBit, MssqlString, MssqlGuid, MssqlBinary, MssqlNumeric, MssqlXml, MssqlDateTime,
                               MssqlSmallDateTime, MssqlTime, MssqlDate, MssqlDateTime2, MssqlDateTimeOffset>;

using MssqlRow = std::vector<MssqlCell>;

// One result set of a batch: the column names as the server sent them, and the rows in order.
struct MssqlResultSet {
    std::vector<std::string> columns;
    std::vector<MssqlRow> rows;
};

}  // namespace morvex::db::mssql

// One scripted result with a column of every type the peer can send (each also inside a
// sql_variant), and what each value must become: the client's cell, its JSON value, and tedious's
// reading of the same bytes. Two TDS clients that share no code agreeing on each value is what
// shows the peer's encoding right.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "mssql/tds_peer.hpp"

namespace morvex::testing::tds {

struct TypedColumn {
    Column column;  // named after its type
    Value wire;
    std::string cell;     // the client's cell, as the client test describes cells
    std::string json;     // mssql_cell_to_json of that cell, dumped
    std::string tedious;  // tedious's value, rendered by tedious_check/check.js and dumped; empty: not compared
};

constexpr __int128 all_nines(int digits) {
    __int128 value = 0;
    for (int i = 0; i < digits; ++i) value = value * 10 + 9;
    return value;
}

inline std::vector<TypedColumn> typed_columns() {
    const Bytes guid = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    constexpr std::uint32_t day_2024_01_01 = 738885;  // days from 0001-01-01
    constexpr std::uint32_t day_2024_02_29 = 738944;
    constexpr std::uint64_t just_before_midnight = 863999999999;  // 23:59:59.9999999 in 100 ns
    std::vector<TypedColumn> columns = {
        {int_column("tinyint", 1), std::int64_t{255}, "tinyint 255", "255", "255"},
        {int_column("smallint", 2), std::int64_t{-32768}, "smallint -32768", "-32768", "-32768"},
        {int_column("int", 4), std::int64_t{std::numeric_limits<std::int32_t>::min()}, "int -2147483648", "-2147483648",
         "-2147483648"},
        {int_column("bigint", 8), std::int64_t{9007199254740993}, "bigint 9007199254740993", "\"9007199254740993\"",
         "\"9007199254740993\""},
        {bit_column("bit"), std::int64_t{1}, "bit 1", "true", "true"},
        {float_column("real", 4), 0.1, "real 0.1", "0.1", "0.10000000149011612"},
        {float_column("float", 8), -1.5e300, "float -1.5e+300", "-1.5e+300", "-1.5e+300"},
        // Money's eight bytes go high half first: a negative value past 2^32 units needs both right.
        {money_column("money", 8), std::int64_t{-123456789012}, "float -12345678.9012", "-12345678.9012",
         "-12345678.9012"},
        {money_column("smallmoney", 4), std::int64_t{std::numeric_limits<std::int32_t>::min()}, "float -214748.3648",
         "-214748.3648", "-214748.3648"},
        {decimal_column("decimal(10,2)", 10, 2), Unscaled{150}, "numeric 150 @2", "\"1.50\"", "1.5"},
        {decimal_column("decimal(38,0)", 38, 0), Unscaled{all_nines(38)},
         "numeric 99999999999999999999999999999999999999 @0", "\"99999999999999999999999999999999999999\"", "1e+38"},
        {numeric_column("numeric(5,3)", 5, 3), Unscaled{-5}, "numeric -5 @3", "\"-0.005\"", "-0.005"},
        {varchar_column("varchar", 20), std::string("plain text"), "string plain text", "\"plain text\"",
         "\"plain text\""},
        {nvarchar_column("nvarchar", 20), std::string("h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9D\x84\x9E"),
         "string h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9D\x84\x9E", "\"h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9D\x84\x9E\"",
         "\"h\xC3\xA9llo \xE2\x9C\x93 \xF0\x9D\x84\x9E\""},
        {varbinary_column("varbinary", 8), Bytes{0xDE, 0xAD, 0x00}, "binary dead00", "\"0xdead00\"", "\"0xdead00\""},
        {varbinary_column("empty varbinary", 8), Bytes{}, "binary ", "\"0x\"", "\"0x\""},
        {guid_column("uniqueidentifier"), guid, "guid 33221100554477668899aabbccddeeff",
         "\"00112233-4455-6677-8899-aabbccddeeff\"", "\"00112233-4455-6677-8899-AABBCCDDEEFF\""},
        {datetime_column("datetime"), DateTimeValue{0, 150}, "datetime 0 150", "\"1900-01-01 00:00:00.5\"",
         "\"1900-01-01T00:00:00.5000000\""},
        {datetime_column("datetime before 1900"), DateTimeValue{-1, 1}, "datetime -1 1", "\"1899-12-31 00:00:00.003\"",
         "\"1899-12-31T00:00:00.0030000\""},
        {datetime_column("datetime of 2 ticks"), DateTimeValue{45000, 2}, "datetime 45000 2",
         "\"2023-03-17 00:00:00.007\"", "\"2023-03-17T00:00:00.0070000\""},
        {smalldatetime_column("smalldatetime"), SmallDateTimeValue{1, 61}, "smalldatetime 1 61",
         "\"1900-01-02 01:01:00\"", "\"1900-01-02T01:01:00.0000000\""},
        {date_column("date"), DateValue{0}, "date 0", "\"0001-01-01\"", "\"0001-01-01T00:00:00.0000000\""},
        {date_column("date 2024"), DateValue{day_2024_02_29}, "date 738944", "\"2024-02-29\"",
         "\"2024-02-29T00:00:00.0000000\""},
        // 12:34:56.1234567 cut to each scale: three, four and five bytes on the wire.
        {time_column("time(0)", 0), TimeValue{45296}, "time 45296 @0", "\"12:34:56\"",
         "\"1970-01-01T12:34:56.0000000\""},
        {time_column("time(1)", 1), TimeValue{452961}, "time 452961 @1", "\"12:34:56.1\"",
         "\"1970-01-01T12:34:56.1000000\""},
        {time_column("time(2)", 2), TimeValue{4529612}, "time 4529612 @2", "\"12:34:56.12\"",
         "\"1970-01-01T12:34:56.1200000\""},
        {time_column("time(3)", 3), TimeValue{45296123}, "time 45296123 @3", "\"12:34:56.123\"",
         "\"1970-01-01T12:34:56.1230000\""},
        {time_column("time(4)", 4), TimeValue{452961234}, "time 452961234 @4", "\"12:34:56.1234\"",
         "\"1970-01-01T12:34:56.1234000\""},
        {time_column("time(5)", 5), TimeValue{4529612345}, "time 4529612345 @5", "\"12:34:56.12345\"",
         "\"1970-01-01T12:34:56.1234500\""},
        {time_column("time(6)", 6), TimeValue{45296123456}, "time 45296123456 @6", "\"12:34:56.123456\"",
         "\"1970-01-01T12:34:56.1234560\""},
        {time_column("time(7)", 7), TimeValue{452961234567}, "time 452961234567 @7", "\"12:34:56.1234567\"",
         "\"1970-01-01T12:34:56.1234567\""},
        {time_column("time(7) of 123 units", 7), TimeValue{123}, "time 123 @7", "\"00:00:00.0000123\"",
         "\"1970-01-01T00:00:00.0000123\""},
        {datetime2_column("datetime2(7)", 7), DateTime2Value{just_before_midnight, day_2024_02_29},
         "datetime2 863999999999 @7 738944", "\"2024-02-29 23:59:59.9999999\"", "\"2024-02-29T23:59:59.9999999\""},
        {datetime2_column("datetime2(0)", 0), DateTime2Value{0, 0}, "datetime2 0 @0 0", "\"0001-01-01 00:00:00\"",
         "\"0001-01-01T00:00:00.0000000\""},
        // The UTC value and its offset cross midnight: the text shows the local date.
        {datetimeoffset_column("datetimeoffset(0)", 0), DateTimeOffsetValue{84600, day_2024_01_01, 120},
         "datetimeoffset 84600 @0 738885 +120", "\"2024-01-02 01:30:00+02:00\"", "\"2024-01-01T23:30:00.0000000\""},
        {datetimeoffset_column("datetimeoffset(3)", 3), DateTimeOffsetValue{7200500, day_2024_01_01, -330},
         "datetimeoffset 7200500 @3 738885 -330", "\"2023-12-31 20:30:00.5-05:30\"", "\"2024-01-01T02:00:00.5000000\""},
    };
    // sql_variant: each value above again inside a variant, where it must read as in its own column.
    const std::size_t plain = columns.size();
    for (std::size_t at = 0; at < plain; ++at) {
        TypedColumn held = columns[at];
        held.column = variant_column("sql_variant of " + held.column.name);
        held.wire = variant_of(columns[at].column, columns[at].wire);
        columns.push_back(std::move(held));
    }
    columns.push_back({variant_column("sql_variant of int -42"), variant_of(int_column("int", 4), std::int64_t{-42}),
                       "int -42", "-42", "-42"});
    columns.push_back({variant_column("sql_variant of decimal(38,4)"),
                       variant_of(decimal_column("decimal(38,4)", 38, 4), Unscaled{123456789}), "numeric 123456789 @4",
                       "\"12345.6789\"", "12345.6789"});
    columns.push_back({variant_column("sql_variant of nvarchar h\xC3\xA9\xF0\x9F\x98\x80"),
                       variant_of(nvarchar_column("nvarchar", 20), std::string("h\xC3\xA9\xF0\x9F\x98\x80")),
                       "string h\xC3\xA9\xF0\x9F\x98\x80", "\"h\xC3\xA9\xF0\x9F\x98\x80\"",
                       "\"h\xC3\xA9\xF0\x9F\x98\x80\""});
    return columns;
}

// The rows of one sql_variant column whose base type changes from row to row, each held as the typed
// column of its base type: every plain value that is not text follows a text value (nvarchar, or a
// Latin-1 varchar, which a client converts), one follows a NULL after text, and empty texts end
// it. Each must read as in its own column, whatever the value before it was.
inline std::vector<TypedColumn> mixed_variant_rows() {
    const std::string wide = "a\xF0\x9F\x98\x80\xF0\x9D\x84\x9E\xD0\xB6";  // two surrogate pairs, then Cyrillic
    const TypedColumn nvarchar{nvarchar_column("nvarchar", 20), wide, "string " + wide, "\"" + wide + "\"",
                               "\"" + wide + "\""};
    // No tedious reading: tedious takes a variant varchar's maximum length before its collation (the
    // wire has the collation first), so it misses the code page of any byte past ASCII.
    const TypedColumn latin1{varchar_column("varchar", 20), std::string("caf\xE9"), "string caf\xC3\xA9",
                             "\"caf\xC3\xA9\"", ""};
    const TypedColumn null{varchar_column("varchar", 20), Null{}, "null", "null", "null"};
    std::vector<TypedColumn> rows;
    for (const TypedColumn &typed : typed_columns()) {
        if (typed.column.name.starts_with("sql_variant")) break;
        if (typed.column.name == "varchar" || typed.column.name == "nvarchar") continue;
        rows.push_back(rows.size() % 4 == 0 ? nvarchar : latin1);
        rows.push_back(typed);
    }
    rows.push_back(latin1);
    rows.push_back(null);
    rows.push_back({int_column("int", 4), std::int64_t{-42}, "int -42", "-42", "-42"});
    rows.push_back(nvarchar);
    rows.push_back({varchar_column("varchar", 20), std::string(), "string ", "\"\"", "\"\""});
    rows.push_back({nvarchar_column("nvarchar", 20), std::string(), "string ", "\"\"", "\"\""});
    return rows;
}

inline ResultSet mixed_variant_result(const std::vector<TypedColumn> &rows) {
    ResultSet result{{variant_column("value")}, {}};
    for (const TypedColumn &row : rows)
        result.rows.push_back({std::holds_alternative<Null>(row.wire) ? row.wire : variant_of(row.column, row.wire)});
    return result;
}

// The typed columns as one result of two rows: their values, then a NULL in every column.
inline ResultSet typed_result(const std::vector<TypedColumn> &columns) {
    ResultSet result;
    result.rows.resize(2);
    for (const TypedColumn &typed : columns) {
        result.columns.push_back(typed.column);
        result.rows[0].push_back(typed.wire);
        result.rows[1].push_back(Null{});
    }
    return result;
}

}  // namespace morvex::testing::tds

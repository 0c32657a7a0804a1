// The cells of a db-lib result row as MssqlCell values, read from the structures db-lib keeps for
// each type: integers, floats and bits as they are, decimals from DBNUMERIC's digits, money as its
// stored units divided by 10,000, and the date and time kinds from their raw counters
// (DBDATETIME, DBDATETIME4, DBDATETIMEALL), never from a text db-lib formatted; a sql_variant's
// value as a value of its base type.
// Invariant: every column of every type gives exactly one cell, or the call fails; a fixed-size
// structure is read only when db-lib's length for the value is that structure's (and the wire's,
// where libtds's read tells it) and it holds a value of its type; NULL only when db-lib has no data
// and libtds read none.
#pragma once

#include <sybdb.h>
#include <sybfront.h>

#include "db/mssql/cell.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mssql {

// The days from 0001-01-01 to 1900-01-01, the epochs of the two date counters.
inline constexpr std::uint32_t days_from_0001_to_1900 = 693595;

// The unscaled value of a decimal: DBNUMERIC keeps a sign byte (1 for negative), then the
// magnitude big-endian in as many bytes as its precision needs.
__int128 numeric_unscaled(const DBNUMERIC &numeric);
double money_value(const DBMONEY &money);
double money_value(const DBMONEY4 &money);
// A date, time, datetime2 or datetimeoffset value (db-lib's DBDATETIMEALL: 100-ns units since
// midnight, days since 1900-01-01, and for datetimeoffset the UTC value with its offset).
MssqlCell datetimeall_cell(int type, const DBDATETIMEALL &value);

// The cell of `column` (1-based) in the current row. Read each sql_variant column's cell once per
// row, before the next row is fetched: reading it readies the column for the next row's value.
// Fails, for a value whose length is not its type's, with "The server sent a 3-byte value for an
// int column" (or "for an int in a sql_variant column"), and for one its type cannot hold with
// "The server sent a date past 9999-12-31 for a date column".
Result<MssqlCell> read_cell(DBPROCESS &process, int column);

}  // namespace morvex::db::mssql

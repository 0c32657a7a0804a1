// The base type of a sql_variant value. db-lib hands out only the value's bytes (its own structure
// for that type) and names the column's type, never the value's; libtds keeps the base type in the
// column's variant record. libtds (libsybdb 1.3, linked statically) is read where dbdata reads it,
// at the offsets of its own code, and the record is trusted only when it points at the very bytes
// dbdata gave, and only in the library release whose layout they are: another release, or a
// library laid out otherwise, gives no base type rather than a wrong one. The one field written
// there, a variant column's character conversion, is cleared under the same release and layout
// checks, so that each value is read by its own type.
#pragma once

#include <optional>

#include <sybdb.h>
#include <sybfront.h>

namespace morvex::db::mssql {

// db-lib's code of the sql_variant column type.
inline constexpr int variant_type = 98;

// The server type of the value in variant column `column` (from 1) of the current row, whose bytes
// dbdata gave as `data`; none when libtds's record cannot be told to be that value's.
std::optional<int> variant_base_type(DBPROCESS &process, int column, const BYTE *data);

// libtds sets a variant column's character conversion when a value is text and never clears it, so
// it would run the next value's bytes, of whatever type, through the same conversion. Called once
// the current row's value is read, before the next row: the next value is then converted only if it
// is text itself. Does nothing where libtds's record cannot be told to be that column's.
void forget_variant_conversion(DBPROCESS &process, int column);

}  // namespace morvex::db::mssql

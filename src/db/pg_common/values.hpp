// PostgreSQL and CockroachDB cells: the text a text-format result holds for each value, turned into
// the cell its column's type calls for (booleans, numbers, fixed date and time texts, hexadecimal
// bytes) and appended to result rows. Invariant: the conversion never fails; a value that does not
// read as its type keeps its text, with U+FFFD for bytes that are not UTF-8. It runs once per cell of
// results of 50,000 rows, so numbers and dates are read without allocating.
#pragma once

#include <string_view>

#include <libpq-fe.h>

#include "records/result_rows.hpp"

namespace morvex::db::pg_common {

// The built-in types whose values get a cell of their own kind; every other type, json and jsonb
// among them, keeps the text the server wrote.
inline constexpr Oid bool_oid = 16;
inline constexpr Oid bytea_oid = 17;
inline constexpr Oid int8_oid = 20;
inline constexpr Oid int2_oid = 21;
inline constexpr Oid int4_oid = 23;
inline constexpr Oid float4_oid = 700;
inline constexpr Oid float8_oid = 701;
inline constexpr Oid date_oid = 1082;
inline constexpr Oid time_oid = 1083;
inline constexpr Oid timestamp_oid = 1114;
inline constexpr Oid timestamptz_oid = 1184;
inline constexpr Oid numeric_oid = 1700;
inline constexpr Oid uuid_oid = 2950;

// The cell of a non-null value that the server wrote as `text` for a column of type `type`.
void append_typed_text(records::ResultRows &rows, Oid type, std::string_view text);
// The same for a text inside a buffer given to rows.keep_alive: a text cell points into it.
void append_typed_kept_text(records::ResultRows &rows, Oid type, std::string_view text);

// The cell of one column of a row of a text-format result; null for SQL NULL.
void value_to_json(records::ResultRows &rows, const PGresult *result, int row, int column);

// One row of a text-format result as a full row of `rows`: a converted cell for each of the
// result's columns up to rows.width(), null for the columns past the result's own.
void row_to_json(records::ResultRows &rows, const PGresult *result, int row);

}  // namespace morvex::db::pg_common

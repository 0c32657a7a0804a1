// MySQL, MariaDB and TiDB cells: the bytes of one value in the protocol's text form, read by its
// column's type name (derived from the column definition's type code, flags and display length) and
// collation, and appended to result rows. Invariant: the conversion never fails; a value that does
// not read as its type keeps its text, or "0x" and its hexadecimal digits when it is not UTF-8.
// Pure functions of the column definition and the bytes: no client handle is needed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "records/result_rows.hpp"

namespace morvex::db::mysql_common {

// The protocol's column type codes, as the client's field definition carries them.
inline constexpr std::uint32_t decimal_type = 0;
inline constexpr std::uint32_t tiny_type = 1;
inline constexpr std::uint32_t short_type = 2;
inline constexpr std::uint32_t long_type = 3;
inline constexpr std::uint32_t float_type = 4;
inline constexpr std::uint32_t double_type = 5;
inline constexpr std::uint32_t null_type = 6;
inline constexpr std::uint32_t timestamp_type = 7;
inline constexpr std::uint32_t longlong_type = 8;
inline constexpr std::uint32_t int24_type = 9;
inline constexpr std::uint32_t date_type = 10;
inline constexpr std::uint32_t time_type = 11;
inline constexpr std::uint32_t datetime_type = 12;
inline constexpr std::uint32_t year_type = 13;
inline constexpr std::uint32_t varchar_type = 15;
inline constexpr std::uint32_t bit_type = 16;
inline constexpr std::uint32_t json_type = 245;
inline constexpr std::uint32_t newdecimal_type = 246;
inline constexpr std::uint32_t enum_type = 247;
inline constexpr std::uint32_t set_type = 248;
inline constexpr std::uint32_t tiny_blob_type = 249;
inline constexpr std::uint32_t medium_blob_type = 250;
inline constexpr std::uint32_t long_blob_type = 251;
inline constexpr std::uint32_t blob_type = 252;
inline constexpr std::uint32_t var_string_type = 253;
inline constexpr std::uint32_t string_type = 254;
inline constexpr std::uint32_t geometry_type = 255;

inline constexpr std::uint32_t unsigned_flag = 0x20;
inline constexpr std::uint32_t binary_flag = 0x80;
inline constexpr std::uint32_t enum_flag = 0x100;

// The collation of true byte strings; a text column with a byte-comparing collation carries the
// BINARY flag too, but another collation number.
inline constexpr std::uint32_t binary_collation = 63;

// What a result set says of one column.
struct ColumnDefinition {
    std::uint32_t type = 0;
    std::uint32_t flags = 0;
    std::uint32_t collation = 0;  // the character-set field of the definition
    std::uint64_t length = 0;     // the display length
};

// The upper-case type name the client gives the column ("BOOLEAN" for a TINY of display length 1,
// "INT UNSIGNED", "VARBINARY", ...); empty for a type code it does not name.
std::string_view mysql_type_name(const ColumnDefinition &column);

// How a column's cells are read, chosen once per result set from its type name and collation.
enum class CellRule : std::uint8_t {
    text,  // UTF-8 text as it is, "0x" and hexadecimal digits otherwise
    signed_integer,
    unsigned_integer,
    floating,
    decimal,
    date,
    time,
    datetime,
    year,
    bit,
    bytes,  // always "0x" and hexadecimal digits, marked as bytes for the SQL export
};
CellRule cell_rule(const ColumnDefinition &column);

// The cell of one value; nullopt is SQL NULL.
void append_cell(records::ResultRows &rows, CellRule rule, std::optional<std::string_view> value);

// The cell of one value of a column.
void mysql_value_to_json(records::ResultRows &rows, const ColumnDefinition &column,
                         std::optional<std::string_view> value);

// One row as the client hands it: a pointer per cell (null for SQL NULL) and each cell's length.
struct RowCells {
    std::span<const char *const> values;
    std::span<const unsigned long> lengths;
};

// One row as a full row of `rows`: a cell for each position below rows.width() that the row and
// `rules` both have, null for every other position.
void mysql_row_to_json(records::ResultRows &rows, std::span<const CellRule> rules, const RowCells &row);

}  // namespace morvex::db::mysql_common

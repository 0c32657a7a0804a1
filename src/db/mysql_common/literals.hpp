// How MySQL, MariaDB and TiDB statements name objects and carry values: quoted identifiers and
// literals written into the statement text. Invariant: an identifier or a literal from here never
// ends early, whatever the name or value holds (backticks and quotes doubled, and backslashes doubled
// whenever the session reads them as escapes), so it is one token of the statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// The server status bit of a session whose sql_mode holds NO_BACKSLASH_ESCAPES.
inline constexpr std::uint32_t server_status_no_backslash_escapes = 0x200;

// How the session reads a backslash inside '...': as the start of an escape (the default), or as
// itself under NO_BACKSLASH_ESCAPES, where doubling it would store two backslashes.
enum class Backslashes : std::uint8_t { escape, plain };
Backslashes backslashes_of(std::uint32_t server_status);

// A backtick, the name with every backtick doubled, a backtick.
std::string quote_mysql_ident(std::string_view name);

// The text between single quotes, each single quote doubled, and each backslash doubled when the
// session reads backslashes as escapes.
std::string mysql_string_literal(std::string_view text, Backslashes backslashes);

// NULL, true/false and numbers as they stand, except that a number no integer or double holds is
// written for the server to read it as a DECIMAL where its digits fit one (an exponent folded into
// the point's place) and as a DOUBLE where they do not; a string as a string literal; an array or
// object as the string literal of its compact JSON text.
std::string mysql_literal(const nlohmann::json &value, Backslashes backslashes);

// The literal of `value` for a column of `column_type` (the catalog's type text, such as
// "int(11) unsigned" or "varbinary(16)"): a string of decimal digits as that number for a BIT
// column, a numeric string unquoted for a numeric column (written as mysql_literal writes a number
// when no double holds it), a string as "0x" and hexadecimal digits for a binary or spatial column
// ("0x..." taken as the bytes it spells, the way such cells are shown; the server reads a spatial
// value back from bytes only). Fails only for a "0x..." with an odd number of digits destined for
// a binary or spatial column.
runtime::Result<std::string> mysql_literal_for_column(std::optional<std::string_view> column_type,
                                                      const nlohmann::json &value, Backslashes backslashes);

// The literal of an imported value: a BIT column's digits and a binary or spatial column's text as
// mysql_literal_for_column writes them (so an exported or fetched cell goes back as the same bytes),
// every other value as mysql_literal. Fails as mysql_literal_for_column does.
runtime::Result<std::string> mysql_import_literal(std::optional<std::string_view> column_type,
                                                  const nlohmann::json &value, Backslashes backslashes);

// Whether mysql_import_literal may write a text for a column of this type otherwise than
// mysql_literal does (BIT, binary and spatial columns).
bool import_literal_follows_type(std::string_view column_type);

// Whether the column type is one of the byte-string types (BLOB, BINARY, VARBINARY and the sized BLOBs).
bool is_binary_column_type(std::string_view column_type);
// Whether the column type is a spatial one (GEOMETRY, POINT, ... GEOMETRYCOLLECTION).
bool is_spatial_column_type(std::string_view column_type);

}  // namespace morvex::db::mysql_common

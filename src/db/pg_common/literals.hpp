// How the PostgreSQL-family writes (change sets, imports) put a cell value into statement text,
// and the session setting that makes this safe. Invariant: a literal from pg_literal is sent only
// on a connection that require_standard_conforming_strings accepted, and never holds U+0000
// (callers refuse such values first): there a quoted string ends only at its own closing quote.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "db/pg_common/connection.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

// NULL, true/false and numbers as they stand; a string between single quotes with each quote
// doubled and nothing else escaped; an array or object as its compact JSON text (keys in byte
// order), quoted like a string. No cast is added: the server types it by its column.
std::string pg_literal(const nlohmann::json &value);

// pg_literal of a key value that a condition compares with its column: a number goes quoted, so
// that the server reads it as the column's type. A bare 0.1 is a numeric, and a real column compared
// with it is widened to double precision, where its 0.1 is another number; '0.1' is a real there.
std::string pg_key_literal(const nlohmann::json &value);

// Whether `value` is written for some column types otherwise than pg_literal writes it: a text that
// begins with a year past 9999 as cells show it ("+10000-01-01").
bool literal_depends_on_column_type(const nlohmann::json &value);

// `value` as a column of `type` reads it back: for a date or a timestamp, a year past 9999 without
// its "+" (as psql prints it); any other value, or a column of another type, unchanged.
nlohmann::json value_for_column_type(const nlohmann::json &value, Oid type);

// Whether pg_literal of `value` would hold U+0000. Only a string can: arrays and objects are
// written as JSON text, which escapes it.
bool literal_holds_nul(const nlohmann::json &value);

// Quote doubling alone keeps a value inside its literal only while the session reads backslashes
// in '...' as plain characters; otherwise a value ending in a backslash would end the literal.
Result<void> require_standard_conforming_strings(const Connection &connection);

}  // namespace morvex::db::pg_common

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

// Whether pg_literal of `value` would hold U+0000. Only a string can: arrays and objects are
// written as JSON text, which escapes it.
bool literal_holds_nul(const nlohmann::json &value);

// Quote doubling alone keeps a value inside its literal only while the session reads backslashes
// in '...' as plain characters; otherwise a value ending in a backslash would end the literal.
Result<void> require_standard_conforming_strings(const Connection &connection);

}  // namespace morvex::db::pg_common

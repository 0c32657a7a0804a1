// Decoding one cell's bytes, by its column type, into the CqlValue a caller reads.
// Invariant: the bytes are taken whole or not at all: a length that does not fit the type, bytes
// left over after a value, a null inside a collection, all fail, and nothing half-decoded escapes.
#pragma once

#include "db/cassandra/cql/value.hpp"
#include "db/cassandra/cql/wire/column_type.hpp"
#include "db/cassandra/cql/wire/primitives.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

// A non-null cell. Zero bytes of a type that is not ascii, text, blob or custom are the Empty kind.
Result<CqlValue> decode_value(const ColumnType &type, ByteView bytes);

}  // namespace morvex::db::cassandra::cql

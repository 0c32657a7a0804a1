// The value kind of an exported column, as a driver's stream sends it with a header and the SQL
// writer reads it. Invariant: the codes never change meaning; any other code counts as Text.
#pragma once

#include <cstdint>

namespace morvex::db {

// DateTime: dates and timestamps, whose years past 9999 the Postgres dialect writes without a sign.
enum class ExportColumnKind : std::uint8_t { Text = 0, Numeric = 1, Binary = 2, DateTime = 3 };

}  // namespace morvex::db

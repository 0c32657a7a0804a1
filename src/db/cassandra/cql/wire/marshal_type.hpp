// The server's class-name form of a type, as a custom [option] carries it
// ("org.apache.cassandra.db.marshal.VectorType(org.apache.cassandra.db.marshal.FloatType, 3)"):
// read into the same ColumnType tree the protocol's own option ids give.
// Invariant: nesting deeper than the budget is refused, never followed.
#pragma once

#include <string_view>

#include "db/cassandra/cql/wire/column_type.hpp"
#include "runtime/result.hpp"

namespace morvex::db::cassandra::cql {

// The type the text names. A class it does not know (with or without parameters) is a Custom type
// holding that class's text; a frozen or reversed type is the type inside it.
Result<ColumnType> parse_marshal_type(std::string_view text, int depth_budget = max_type_depth);

}  // namespace morvex::db::cassandra::cql

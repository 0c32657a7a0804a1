// How generated CQL names keyspaces, tables, columns, indexes and user-type fields. Invariant: a
// name goes through quote_cql_ident (every '"' doubled), so it is one token whatever it holds.
#pragma once

#include <string>
#include <string_view>

namespace morvex::db::cassandra {

// '"' + the name with every '"' doubled + '"'; the case is kept and no name is refused.
std::string quote_cql_ident(std::string_view name);

}  // namespace morvex::db::cassandra

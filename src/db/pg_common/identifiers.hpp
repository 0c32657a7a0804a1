// How the PostgreSQL-family drivers write a schema, table, column or role name into SQL they build.
// Invariant: every such name goes through quote_pg_ident; type texts, default expressions and row
// filters never do.
#pragma once

#include <string>
#include <string_view>

namespace morvex::db::pg_common {

// The name between double quotes, each double quote in it doubled; case and every other
// character kept. No name is refused.
std::string quote_pg_ident(std::string_view name);

}  // namespace morvex::db::pg_common

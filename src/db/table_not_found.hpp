// The failure every driver gives when a table lookup (its statistics, for one) finds no such table,
// so that all database kinds word it alike. Invariant: the names go in exactly as the request gave
// them, neither quoted nor case-folded, schema first.
#pragma once

#include <string_view>

#include "runtime/result.hpp"

namespace morvex::db {

// "Table {schema}.{table} not found"
runtime::Error table_not_found_error(std::string_view schema, std::string_view table);

}  // namespace morvex::db

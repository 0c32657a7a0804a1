// The routines of a schema and the triggers of a table, read from PostgreSQL's catalog over the
// extended protocol with the names bound as parameters. Invariant: the system schemas never list a
// routine, and a trigger firing on several events is one record per event.
#pragma once

#include <string>
#include <vector>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::pg_common {

// Functions, procedures, aggregates and window functions, by name (overloads in the server's order).
Task<std::vector<records::FunctionInfo>> list_functions(const Pool &pool, const std::string &schema);
Task<std::vector<records::TriggerInfo>> list_triggers(const Pool &pool, const std::string &schema,
                                                      const std::string &table);

Result<records::FunctionInfo> function_info_from_row(const Rows &rows, int row);
Result<records::TriggerInfo> trigger_info_from_row(const Rows &rows, int row);

}  // namespace morvex::db::pg_common

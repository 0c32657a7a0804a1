// The triggers of a table and the stored routines of a database, read from information_schema with
// the names bound as text parameters, for MySQL and MariaDB (TiDB has neither).
// Invariant: a database is its own only schema: the schema argument of the driver never reaches a
// statement, and database and table names never enter a statement's text.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

inline constexpr const char *triggers_query =
    "SELECT CAST(TRIGGER_NAME AS CHAR) AS name, CAST(EVENT_OBJECT_TABLE AS CHAR) AS table_name, "
    "CAST(EVENT_MANIPULATION AS CHAR) AS event, CAST(ACTION_TIMING AS CHAR) AS timing FROM "
    "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = ? AND EVENT_OBJECT_TABLE = ? ORDER BY TRIGGER_NAME";

inline constexpr const char *functions_query =
    "SELECT CAST(ROUTINE_NAME AS CHAR) AS name, CAST(ROUTINE_SCHEMA AS CHAR) AS `schema`, "
    "COALESCE(CAST(DATA_TYPE AS CHAR), '') AS return_type, CAST(ROUTINE_BODY AS CHAR) AS language, "
    "CAST(ROUTINE_TYPE AS CHAR) AS kind FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = ? ORDER BY "
    "ROUTINE_NAME";

// The triggers of `table` in `database`, by name.
Task<std::vector<records::TriggerInfo>> list_triggers(const Pool &pool, const std::string &database,
                                                      const std::string &table);
// Stored functions and procedures of `database` in one list, by name.
Task<std::vector<records::FunctionInfo>> list_functions(const Pool &pool, const std::string &database);

// Columns "name", "table_name", "event" and "timing"; fails, naming the column, when one of them is
// not a character value.
Result<records::TriggerInfo> trigger_info_from_row(const Rows &rows, std::size_t row);
// Columns "name", "schema", "return_type", "language" and "kind", likewise.
Result<records::FunctionInfo> function_info_from_row(const Rows &rows, std::size_t row);

}  // namespace morvex::db::mysql_common

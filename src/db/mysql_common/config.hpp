// The MySQL-family configuration view: every row of SHOW VARIABLES as a setting, grouped by a
// category that the variable's name alone decides.
// Invariant: every row becomes one setting in the server's order; an unreadable column is the
// empty text, never a failure or a skipped row.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

// No GLOBAL: the values are those of the pooled session that reads them.
inline constexpr const char *server_variables_query = "SHOW VARIABLES";

// One of "General", "Optimizer", "Replication", "Character Sets", "Limits & Timeouts", "Logging",
// "SSL / TLS", "Performance Schema" and "InnoDB", from case-sensitive prefixes of the name.
std::string_view mysql_setting_category(std::string_view name);

// The name and value by position (columns 0 and 1); the fields the server has no source for are
// fixed: no unit, no description or source, context "dynamic", no pending restart. The character
// set variables of the session are marked as this program's.
records::ServerSetting server_setting_from_row(const Rows &rows, std::size_t row);

Task<std::vector<records::ServerSetting>> get_server_config(const Pool &pool);

}  // namespace morvex::db::mysql_common

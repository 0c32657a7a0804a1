// The server's run-time settings for the configuration view, ordered by category and then name as
// the server sorts them. The statement is both kinds'; this reading is PostgreSQL's, where every
// column but the unit is required (CockroachDB reads the same rows leniently).
// The program's own session settings (the connection options) are marked as such.
// Invariant: a setting without a unit has none, never an empty text.
#pragma once

#include <vector>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::pg_common {

inline constexpr const char *server_settings_query =
    "SELECT name, setting, unit, category, short_desc, context, source, pending_restart FROM pg_settings ORDER BY "
    "category, name";

// Every row at once on a connection of `pool`; the client's error when the statement fails or a
// required value cannot be read.
Task<std::vector<records::ServerSetting>> get_server_config(const Pool &pool);

Result<records::ServerSetting> server_setting_from_pg_row(const Rows &rows, int row);

}  // namespace morvex::db::pg_common

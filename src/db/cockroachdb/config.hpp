// CockroachDB's reading of the settings rows: the same statement as PostgreSQL's, but only the
// name is required, since its pg_settings leaves columns NULL that PostgreSQL always fills.
// Invariant: a row with a name is never dropped: a NULL category reads "Uncategorized", other
// missing texts the empty text, a missing restart flag false.
#pragma once

#include <vector>

#include "db/driver.hpp"
#include "db/pg_common/pool.hpp"

namespace morvex::db::cockroachdb {

Task<std::vector<records::ServerSetting>> get_server_config(const pg_common::Pool &pool);

Result<records::ServerSetting> server_setting_from_cockroach_row(const pg_common::Rows &rows, int row);

}  // namespace morvex::db::cockroachdb

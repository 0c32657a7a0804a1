// MariaDB's sessions for the activity view, each with the id of the run it is in, and a cancel that
// stops that one run: MariaDB numbers every statement run (QUERY_ID, never reused while the server
// runs) and KILL QUERY ID stops only the run it names.
// Invariant: ids reach the server only as numbers this program wrote; a run that ended (or never
// was the session's) is answered changed_statement_message, with nothing stopped.
#pragma once

#include <string>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mariadb {

// The rows of SHOW PROCESSLIST under its own column names (Info cut to its 100 characters), and
// the run's id as query_id.
inline constexpr const char *server_activity_query =
    "SELECT ID AS Id, USER AS User, HOST AS Host, DB AS db, COMMAND AS Command, TIME AS Time, LEFT(INFO, 100) AS "
    "Info, QUERY_ID AS query_id FROM information_schema.PROCESSLIST";

// Whether the run `query_id` is still the one the session `pid` is in.
inline constexpr const char *run_check_query =
    "SELECT 1 AS named FROM information_schema.PROCESSLIST WHERE ID = ? AND QUERY_ID = ?";

inline constexpr const char *invalid_query_id_message = "Invalid query id: must be numeric";

// Every session the server lists, in its order, the listing's own connection included.
Task<std::vector<records::SessionInfo>> get_server_activity(const mysql_common::Pool &pool);

// Stops the run `request.query_id` of the session `request.pid`: the check, then
// "KILL QUERY ID <n>". A pid or query id that is not a decimal number is refused unsent.
Task<void> cancel_query(const mysql_common::Pool &pool, const records::CancelQueryRequest &request);

}  // namespace morvex::db::mariadb

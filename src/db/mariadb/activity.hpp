// MariaDB's sessions for the activity view, each with the id of the run it is in, and a cancel that
// stops that one run: MariaDB numbers every statement run (QUERY_ID, never reused while the server
// runs) and KILL QUERY ID stops only the run it names.
// Invariant: an id reaches the server only as a number this program wrote or the server read; a run
// that ended (or never was the session's) is answered changed_statement_message, nothing stopped.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mariadb {

// When the session's current command began, to the microsecond: TIME_MS counts from the command's
// start, and a CALL keeps one start while each statement it runs gets a run id of its own. Every row
// of one reading counts to the same moment of the server's clock, so the start is read against the
// reading session's own row, whose command began at NOW(6): two readings of one start then differ by
// a few microseconds, however long each reading takes. Servers before 10.2 (no window functions)
// read NOW(6) minus TIME_MS, late by the time from the reading's start to its read.
#define MORVEX_MARIADB_COMMAND_START                                                                            \
    "NOW(6) - INTERVAL ROUND((TIME_MS /*M!100200 - MAX(IF(ID = CONNECTION_ID(), TIME_MS, NULL)) OVER () */) * " \
    "1000) MICROSECOND"

// The rows of SHOW PROCESSLIST under its own column names (Info cut to its 100 characters), the
// run's id as query_id and its command's start, in the server's own text, as query_start.
inline constexpr const char *server_activity_query =
    "SELECT ID AS Id, USER AS User, HOST AS Host, DB AS db, COMMAND AS Command, TIME AS Time, LEFT(INFO, 100) AS "
    "Info, QUERY_ID AS query_id, CAST(" MORVEX_MARIADB_COMMAND_START " AS CHAR) AS query_start FROM "
    "information_schema.PROCESSLIST";

// The run the session `pid` is in while it runs a statement (an idle session keeps its last run's
// id), how far, in microseconds, its command's start lies from the listed one (NULL for a start
// that is not a time), and when the reading began. The session is chosen outside the reading,
// which needs the reading's own row.
inline constexpr const char *run_check_query =
    "SELECT query_id, ABS(TIMESTAMPDIFF(MICROSECOND, CAST(? AS DATETIME(6)), command_start)) AS start_gap_us, "
    "CAST(NOW(6) AS CHAR) AS checked_at FROM (SELECT ID, COMMAND, INFO, QUERY_ID AS query_id, " MORVEX_MARIADB_COMMAND_START
    " AS command_start FROM information_schema.PROCESSLIST) AS listed WHERE ID = ? AND COMMAND IN ('Query', "
    "'Execute') AND INFO IS NOT NULL";

#undef MORVEX_MARIADB_COMMAND_START

// Two readings of one command's start: 2 us apart at most over 5,000 readings, idle and with every
// core busy, and 12 us over 20,000 more with two to eight times as many busy threads as cores;
// fifty times the first. A chosen statement shorter than this, followed at once by the next, can
// still be mistaken for it.
inline constexpr std::int64_t same_start_gap_us = 100;

// Stops the command that the session {} (a number this program wrote) runs now when it began before
// the check that chose it did (the ?: that check's NOW(6)), and answers that command's current run
// id, NULL when there is none. A procedure's statement may end sooner than a reply reaches the
// client and its KILL comes back, and a loop of SETs moves on to the next run id between any reading
// and a kill of it; so the server reads the command and stops it in one go, by the session's id,
// which stops the procedure whichever statement it is in. TIME_MS runs from the command's start to
// the reading and SYSDATE(6) is read after it, so a command begun since the check is always younger
// than the time since the check; the chosen one, begun before, is older by its age at the check.
// A compound statement cannot be prepared, so the ? is written as a literal.
inline constexpr const char *stop_checked_command_block =
    "BEGIN NOT ATOMIC DECLARE run BIGINT; SELECT QUERY_ID INTO run FROM information_schema.PROCESSLIST WHERE ID = {} "
    "AND COMMAND IN ('Query', 'Execute') AND INFO IS NOT NULL AND TIME_MS * 1000 > TIMESTAMPDIFF(MICROSECOND, CAST(? "
    "AS DATETIME(6)), SYSDATE(6)); IF run IS NOT NULL THEN KILL QUERY {}; END IF; SELECT run AS killed_run; END";

inline constexpr const char *invalid_query_id_message = "Invalid query id: must be numeric";

// Every session the server lists, in its order, the listing's own connection included.
Task<std::vector<records::SessionInfo>> get_server_activity(const mysql_common::Pool &pool);

// Stops the run `request.query_id` of the session `request.pid` while that session runs it, or the
// run it is in now when the command listed at `request.query_start` is still going (a CALL's
// statements each have their own id): the check, then "KILL QUERY ID <n>" or, for the command,
// stop_checked_command_block. A pid or query id that is not a decimal number is refused unsent.
Task<void> cancel_query(const mysql_common::Pool &pool, const records::CancelQueryRequest &request);

}  // namespace morvex::db::mariadb

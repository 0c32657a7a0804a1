// The server's sessions for the activity view, and stopping the statement one of them runs: the
// statements of MySQL and TiDB, which name no statement run, and the row mapping MariaDB's listing
// shares.
// Invariant: no value fails a session row (what cannot be read takes its fallback), and a pid reaches
// the server only as the plain decimal digits of a number parsed whole, never as the text received.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/driver.hpp"
#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

inline constexpr const char *server_activity_query = "SHOW PROCESSLIST";
inline constexpr const char *invalid_pid_message = "Invalid PID: must be numeric";

// Every session the server lists, in its order, the listing's own connection included.
Task<std::vector<records::SessionInfo>> get_server_activity(const Pool &pool);

// One row of the process list: "Id" (signed) as decimal digits, "User", "db", "Command" as the
// state, "Info" as the query, "Time" (seconds, within 32 bits) as milliseconds, "Host".
records::SessionInfo session_info_from_row(const Rows &rows, std::size_t row);

// A session or query id: one optional "+" and ASCII digits naming an unsigned 64-bit number, nothing
// trimmed; none for any other text.
std::optional<std::uint64_t> parse_decimal_id(std::string_view id);

// "KILL QUERY <n>" for a pid that is one optional "+" and ASCII digits naming an unsigned 64-bit
// number (nothing trimmed); the refusal "Invalid PID: must be numeric" for any other text.
Result<std::string> kill_query_statement(std::string_view pid);

// Sends the KILL of kill_query_statement on a session of `pool`; a refused pid sends nothing.
Task<void> cancel_query(const Pool &pool, std::string pid);

}  // namespace morvex::db::mysql_common

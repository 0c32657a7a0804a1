// The SQL Server activity view: the requests other sessions are running, and their rows as
// sessions. Invariant: the reader never fails; a row it cannot use is skipped, not an error.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "db/mssql/values.hpp"
#include "records/server_results.hpp"

namespace morvex::db::mssql {

// Session id, login, database, status, batch text, elapsed milliseconds and client address of
// every request with a statement text, the running session's own left out.
extern const std::string_view mssql_server_activity_statement;

// A row of at least 7 cells whose first two are texts; other cells that are not texts give the
// empty text, and a duration that is not a number gives none.
std::optional<records::SessionInfo> session_info_from_row(std::span<const Json> row);
// The accepted rows, in server order.
std::vector<records::SessionInfo> session_infos_from_rows(const MssqlRowSet &result);

}  // namespace morvex::db::mssql

// The SQL Server activity view; see activity.hpp.
#include "db/mssql/activity.hpp"

#include <string>

namespace morvex::db::mssql {
namespace {

// For the cells a session can do without: a NULL from the outer-joined address or an unnamed
// database must not cost the whole row.
std::string text_or_empty(const Json &cell) { return cell.is_string() ? cell.get<std::string>() : std::string{}; }

}  // namespace

// session_info_from_row reads these columns by index, so their order and number must change
// together with it. The id is cast to varchar because the reader takes only a text there, and the
// elapsed time to float so that it arrives as a number. The LEFT JOIN keeps a request that has no
// connection row of its own; its address is then NULL.
const std::string_view mssql_server_activity_statement =
    "SELECT CAST(r.session_id AS varchar(20)), s.login_name,\n"
    "                          DB_NAME(r.database_id), r.status, t.text,\n"
    "                          CAST(r.total_elapsed_time AS float),\n"
    "                          CONVERT(varchar(48), c.client_net_address)\n"
    "                   FROM sys.dm_exec_requests r\n"
    "                   INNER JOIN sys.dm_exec_sessions s ON r.session_id = s.session_id\n"
    "                   CROSS APPLY sys.dm_exec_sql_text(r.sql_handle) t\n"
    "                   LEFT JOIN sys.dm_exec_connections c ON r.session_id = c.session_id\n"
    "                   WHERE r.session_id <> @@SPID AND r.sql_handle IS NOT NULL";

std::optional<records::SessionInfo> session_info_from_row(std::span<const Json> row) {
    // The size test comes first, since the indexes up to row[6] are read without a further check.
    if (row.size() < 7 || !row[0].is_string() || !row[1].is_string()) return std::nullopt;
    records::SessionInfo session;
    session.pid = row[0].get<std::string>();
    session.user = row[1].get<std::string>();
    session.database = text_or_empty(row[2]);
    session.state = text_or_empty(row[3]);
    session.query = text_or_empty(row[4]);
    if (row[5].is_number()) session.duration_ms = row[5].get<double>();
    session.client_addr = text_or_empty(row[6]);
    return session;
}

std::vector<records::SessionInfo> session_infos_from_rows(const MssqlRowSet &result) {
    std::vector<records::SessionInfo> sessions;
    for (const auto &row : result.rows) {
        // A refused row gives nullopt and is passed over, so one odd row does not hide the other
        // sessions.
        if (auto session = session_info_from_row(row)) sessions.push_back(std::move(*session));
    }
    return sessions;
}

}  // namespace morvex::db::mssql

/*
 * Lists the server's sessions by handing list_view the query and the function that turns one row
 * into a record.
 */
#include "db/pg_common/activity.hpp"

#include "db/pg_common/monitor_fields.hpp"

namespace morvex::db::pg_common {

// Fields are found by column name, so these names must stay those that server_activity_query
// selects. query_start stays optional, unlike the other texts.
records::SessionInfo session_info_from_pg_row(const Rows &rows, int row) {
    records::SessionInfo session;
    session.pid = session_id_or_empty(rows, row, "pid");
    session.user = text_or_empty(rows, row, "usename");
    session.database = text_or_empty(rows, row, "datname");
    session.state = text_or_empty(rows, row, "state");
    session.query = text_or_empty(rows, row, "query");
    session.duration_ms = statement_duration_ms(rows, row, "duration_ms");
    session.client_addr = text_or_empty(rows, row, "client_addr");
    session.query_start = optional_field<std::string>(rows, row, "query_start");
    return session;
}

Task<std::vector<records::SessionInfo>> get_server_activity(const Pool &pool) {
    return list_view(pool, server_activity_query, session_info_from_pg_row);
}

}  // namespace morvex::db::pg_common

#include "db/mariadb/activity.hpp"

#include <utility>

#include <fmt/format.h>

#include "db/mysql_common/activity.hpp"
#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::mariadb {
namespace {

// The server's answer when KILL QUERY ID names a run that has ended.
constexpr std::string_view unknown_query_id = "error returned from database: 1957 ";

records::SessionInfo session_with_run(const mysql_common::Rows &rows, std::size_t row) {
    auto session = mysql_common::session_info_from_row(rows, row);
    if (const auto id = mysql_common::optional_integer(rows, row, "query_id")) session.query_id = std::to_string(*id);
    return session;
}

}  // namespace

Task<std::vector<records::SessionInfo>> get_server_activity(const mysql_common::Pool &pool) {
    return mysql_common::list_records(pool, server_activity_query, {}, session_with_run);
}

Task<void> cancel_query(const mysql_common::Pool &pool, const records::CancelQueryRequest &request) {
    const auto pid = mysql_common::parse_decimal_id(request.pid);
    if (!pid) co_return make_error(mysql_common::invalid_pid_message);
    if (!request.query_id) co_return make_error(changed_statement_message);
    const auto query_id = mysql_common::parse_decimal_id(*request.query_id);
    if (!query_id) co_return make_error(invalid_query_id_message);

    // A run id belongs to one session for good, so a check passed stays true until the run ends,
    // and then the KILL answers that it knows no such run.
    auto checking = mysql_common::query_on(pool, run_check_query, {std::to_string(*pid), std::to_string(*query_id)});
    auto named = co_await std::move(checking);
    if (!named) co_return std::move(named).error();
    if (named->size() == 0) co_return make_error(changed_statement_message);

    auto killing = mysql_common::execute_on(pool, fmt::format("KILL QUERY ID {}", *query_id));
    auto killed = co_await std::move(killing);
    if (!killed && killed.message().starts_with(unknown_query_id)) co_return make_error(changed_statement_message);
    co_return killed;
}

}  // namespace morvex::db::mariadb

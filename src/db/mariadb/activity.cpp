#include "db/mariadb/activity.hpp"

#include <span>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "db/mysql_common/activity.hpp"
#include "db/mysql_common/literals.hpp"
#include "db/mysql_common/parameter_literals.hpp"
#include "db/mysql_common/row_fields.hpp"

namespace morvex::db::mariadb {
namespace {

// The server's answer when KILL QUERY ID names a run that has ended.
constexpr std::string_view unknown_query_id = "error returned from database: 1957 ";

// The server's answer to a compound statement where sql_mode=ORACLE reads another grammar.
constexpr std::string_view syntax_error = "error returned from database: 1064 ";

// How many of a command's inner statements a cancel tries before it answers that the command moved on.
constexpr int inner_statement_attempts = 3;

records::SessionInfo session_with_run(const mysql_common::Rows &rows, std::size_t row) {
    auto session = mysql_common::session_info_from_row(rows, row);
    if (const auto id = mysql_common::optional_integer(rows, row, "query_id")) session.query_id = std::to_string(*id);
    session.query_start = mysql_common::optional_text(rows, row, "query_start");
    return session;
}

// stop_checked_command_block for the session `pid`, on a session of the pool, which writes the
// check's time as its literal.
Task<mysql_common::Rows> stop_checked_command(const mysql_common::Pool &pool, std::uint64_t pid,
                                              std::string checked_at) {
    auto lease = co_await pool.acquire();
    if (!lease) co_return std::move(lease).error();
    auto session = std::move(lease).value();
    auto killing = [block = fmt::format(stop_checked_command_block, pid, pid),
                    &checked_at](mysql_common::Connection &connection) -> Result<mysql_common::Rows> {
        const auto backslashes = mysql_common::backslashes_of(connection.server_status());
        auto statement = mysql_common::with_parameter_literals(block, std::span(&checked_at, 1), backslashes);
        if (!statement) return std::move(statement).error();
        return connection.query(*statement);
    };
    co_return co_await session->run(std::move(killing));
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
    // and then the KILL answers that it knows no such run. The command's start names the run too
    // once the command has moved on to a statement of its own (inside a CALL); the server then
    // finds that command still running and stops it at once. Under sql_mode=ORACLE the server knows
    // no such block, and the current statement is killed by its id as for a run.
    for (int attempt = 0;; ++attempt) {
        auto checking = mysql_common::query_on(pool, run_check_query,
                                               {request.query_start.value_or(""), std::to_string(*pid)});
        auto running = co_await std::move(checking);
        if (!running) co_return std::move(running).error();
        if (running->size() == 0) co_return make_error(changed_statement_message);
        const auto current_id = mysql_common::optional_integer(*running, 0, "query_id");
        const auto start_gap_us = mysql_common::optional_integer(*running, 0, "start_gap_us");
        const auto checked_at = mysql_common::optional_text(*running, 0, "checked_at");
        const bool same_run = current_id && static_cast<std::uint64_t>(*current_id) == *query_id;
        const bool same_command = current_id && start_gap_us && *start_gap_us <= same_start_gap_us && checked_at;
        if (!same_run && !same_command) co_return make_error(changed_statement_message);

        if (!same_run) {
            auto stopping = stop_checked_command(pool, *pid, *checked_at);
            auto answer = co_await std::move(stopping);
            if (answer) {
                if (mysql_common::optional_integer(*answer, 0, "killed_run")) co_return runtime::ok();
                co_return make_error(changed_statement_message);
            }
            if (!answer.message().starts_with(syntax_error)) co_return std::move(answer).error();
        }
        auto killing = mysql_common::execute_on(pool, fmt::format("KILL QUERY ID {}", *current_id));
        auto killed = co_await std::move(killing);
        if (killed || !killed.message().starts_with(unknown_query_id)) co_return killed;
        if (attempt + 1 == inner_statement_attempts) co_return make_error(changed_statement_message);
    }
}

}  // namespace morvex::db::mariadb

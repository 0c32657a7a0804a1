// mysql_common::execute_statement: the statements of one MySQL-family script on the run's session,
// every one but the last for its effects alone, the last one's response collected into the query
// result. Invariant: only the last statement's rows are ever held, and the token is looked at
// before each statement; inside one, only the server-side kill stops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/result_collector.hpp"
#include "db/mysql_common/session.hpp"
#include "records/query_results.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

// Whether the statement answers with rows by its first keyword (comments and case aside).
bool returns_rows_by_keyword(std::string_view statement);

// Where the statement's affected rows come from, by its first keyword and whether rows or a row
// description came back: a read writes none, a write counts what it wrote (its returned rows for a
// RETURNING), anything else (CALL, LOAD, DDL) has the server's count.
AffectedCount affected_count(std::string_view statement, bool returned_rows);

// The last statement's result, timed from `start` (the run's first instant). When given,
// `rows_affected_by_all` receives the affected rows of every statement that ran, the earlier ones'
// too (the result reports only the last one's). The session stays the caller's: it is neither
// released nor marked here.
boost::asio::awaitable<Result<records::QueryResult>> execute_statement(std::chrono::steady_clock::time_point start,
                                                                       Session &session,
                                                                       const std::vector<std::string> &statements,
                                                                       runtime::CancellationToken token,
                                                                       std::uint64_t *rows_affected_by_all = nullptr);

}  // namespace morvex::db::mysql_common

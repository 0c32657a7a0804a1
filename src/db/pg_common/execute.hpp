// The statement runner of a PostgreSQL-family script: every statement but the last runs over the
// extended protocol with its replies dropped as they arrive, the last one over the simple protocol
// into the result collector. Invariant: only the last statement's rows are ever held, and the
// token is looked at before each statement; inside one, only the server-side cancel stops it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/connection.hpp"
#include "records/query_results.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

// The result of the last statement, timed from `start` (the run's first instant). The connection
// stays the caller's: it is neither released nor marked here.
boost::asio::awaitable<Result<records::QueryResult>> execute_statement(std::chrono::steady_clock::time_point start,
                                                                       Connection &connection,
                                                                       const std::vector<std::string> &statements,
                                                                       runtime::CancellationToken token);

}  // namespace morvex::db::pg_common

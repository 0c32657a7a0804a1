// A MySQL-family query console run: the whole script on one session of the driver's pool through
// the shared cancellable runner (the server's id read for a cancellable run, the requested default
// database switched to and restored, KILL QUERY and as the last resort KILL CONNECTION from a
// session of their own, ROLLBACK), and the decisions it takes from the statement texts (a database
// switch, autocommit turned off with changes left behind, a statement that writes).
// Invariant: the kill never goes over the run's own session, a run that is not cancellable reads
// no id and sends no kill, and statements are read the way the server reads them (a /*! ... */
// comment is code, quoted text never counts as a keyword).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/pool.hpp"
#include "records/query_results.hpp"
#include "runtime/cancellation_token.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

inline constexpr const char *connection_id_query = "SELECT CONNECTION_ID()";
inline constexpr const char *current_database_query = "SELECT DATABASE()";

// The statements of `sql` on one session of `pool`, in `database` when it is not blank; the last
// one's result, the client's error, or "Query cancelled" once `token` fired. Pieces of only
// comments are not sent (a script of nothing else is "Query is empty"). Only a `cancellable` run
// reads its session's server id, so only it can stop a statement that is running.
boost::asio::awaitable<Result<records::QueryResult>> execute_script(Pool pool, std::string database, std::string sql,
                                                                    runtime::CancellationToken token, bool cancellable);
// The same with a token nothing can reach: never cancelled, no id read.
boost::asio::awaitable<Result<records::QueryResult>> execute_query(Pool pool, std::string database, std::string sql);

// A USE statement, however it is spaced (tab, line break, a back-quoted name right after it) and
// also inside an executable comment.
bool switches_database(std::string_view statement);
bool has_use_statement(const std::vector<std::string> &statements);

// A statement that may write (its first word as the server reads it is INSERT, UPDATE, DELETE,
// REPLACE, CALL or LOAD, also after ANALYZE) ran after the script's last COMMIT, ROLLBACK or
// implicit commit.
bool writes_since_last_commit(const std::vector<std::string> &statements);

// True when, after the last statement, the session's autocommit is off by the script's own SET and
// a statement that may write ran after it without a COMMIT, ROLLBACK or implicit commit.
bool autocommit_left_uncommitted(const std::vector<std::string> &statements);

}  // namespace morvex::db::mysql_common

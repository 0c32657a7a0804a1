// The connection family of MySQL-family pools: how a pool opens, checks, keeps and closes one
// session, and the one-statement helpers most operations use. Invariant: a session whose call was
// abandoned, or that the server left inside a transaction, never waits idle in the pool.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/connection_pool.hpp"
#include "db/mysql_common/connect_params.hpp"
#include "db/mysql_common/rows.hpp"
#include "db/mysql_common/session.hpp"

namespace morvex::db::mysql_common {

struct PoolFamily {
    using Connection = Session;
    ConnectParams params;

    // Opens a session and reads the baseline of its session check (see session_check.hpp).
    boost::asio::awaitable<Result<std::unique_ptr<Session>>> open() const;
    // Given back: a broken session or one inside a transaction is closed at once (which ends the
    // transaction and frees its locks on the server).
    bool can_keep(const Session &session) const;
    // Not broken, and answering a ping.
    boost::asio::awaitable<bool> is_alive(Session &session) const;
    // Closing joins the session's worker: done off the runtime's threads.
    boost::asio::awaitable<void> close(std::unique_ptr<Session> session) const;
};

using Pool = ConnectionPool<PoolFamily>;
using PooledSession = PooledConnection<PoolFamily>;

// The pool settings of every MySQL-family driver.
inline constexpr PoolSettings mysql_pool_settings = main_pool_settings;

// Connection::query on a session taken from the pool for the call.
boost::asio::awaitable<Result<Rows>> query_on(const Pool &pool, std::string sql,
                                              std::vector<std::string> text_params = {});
// Connection::execute on a session taken from the pool for the call.
boost::asio::awaitable<Result<void>> execute_on(const Pool &pool, std::string sql);

}  // namespace morvex::db::mysql_common

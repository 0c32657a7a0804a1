// What a script can leave on a SQLite connection besides data: per-connection settings (PRAGMA
// values, the behaviour of LIKE), attached databases and temporary objects, read from the connection
// itself. Invariant: reading it changes nothing and never waits long for another connection's lock;
// a part that a lock kept out makes the reading incomplete, and an incomplete reading counts as changed.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "db/sqlite/connection.hpp"
#include "db/sqlite/lock_wait.hpp"
#include "runtime/result.hpp"

struct sqlite3;

namespace morvex::db::sqlite {

struct SessionState {
    std::vector<std::string> readings;  // one per query, in a fixed order
    bool complete = true;
};

// Runs on the connection's worker, between statements (never while one of its own runs). The busy
// time-out is the lock waiting's, which the engine cannot read back while that handler is in place.
SessionState read_session_state(sqlite3 *db, LockWait &lock_wait);

// The same reading, made on the connection's worker.
boost::asio::awaitable<Result<SessionState>> session_state_of(Connection &connection);

bool session_changed(const SessionState &before, const SessionState &after);

}  // namespace morvex::db::sqlite

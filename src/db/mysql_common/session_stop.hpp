// Stopping a statement that one of the program's own sessions runs, from a session opened for that
// alone with the same parameters, so that a pool whose every session is busy never holds the stop
// back. Invariant: the caller may stop waiting at any point; the short-lived session then finishes
// its job on its own (each step bounded by the client's time-outs) and is closed off the runtime's
// threads.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/connect_params.hpp"

namespace morvex::db::mysql_common {

// "KILL QUERY <id>": the server stops the session's statement. Its outcome is never looked at.
boost::asio::awaitable<void> kill_query(ConnectParams params, std::uint64_t id);

// "KILL CONNECTION <id>", then waits (a few seconds at most) until the server no longer lists the
// session: true once it is gone, so that its statement can commit nothing more.
boost::asio::awaitable<bool> kill_connection(ConnectParams params, std::uint64_t id);

}  // namespace morvex::db::mysql_common

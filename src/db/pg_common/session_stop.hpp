// Stopping a statement that one of the program's own sessions runs, without a connection of any
// pool (a full pool would hold the stop back until the statement had ended by itself): libpq's
// cancel request over a socket of its own, and, as the last resort, ending the session from a
// connection opened for that alone.
// Invariant: a caller may stop waiting for either at any point; the blocking cancel call then
// finishes on its own, holding what it uses.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/connect_params.hpp"
#include "db/pg_common/connection.hpp"

namespace morvex::db::pg_common {

// Sends the cancel request of `key` (PQcancel, a blocking call made on the blocking pool); nothing
// without a key. Its outcome is never looked at: the statement's end shows whether it worked.
boost::asio::awaitable<void> send_cancel_request(CancelKey key);

// "SELECT pg_terminate_backend($1)" for `pid` over a connection of its own opened with `params`,
// closed afterwards; true when the server answered: it signalled the session to end (which it then
// does without committing anything more), or the session was gone already. False when the
// connection or the statement failed (a login without the right to end that session).
boost::asio::awaitable<bool> terminate_backend(ConnectParams params, std::int32_t pid);

}  // namespace morvex::db::pg_common

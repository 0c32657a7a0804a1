// The session an export reads on: opened apart from the pool, the way the pool opens its own (the
// same host or tunnel end, credentials, TLS and options), but with a read time-out, which
// Connector/C takes only when connecting. Invariant: the session serves one export and is closed
// when that export ends, however it ends, off the runtime's threads.
#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/awaitable.hpp>

#include "db/mysql_common/pool.hpp"

namespace morvex::db::mysql_common {

// Opens the export's session and runs `call` on it. A read that hears nothing from the server for
// `silence_limit` fails with server_silence_error; the time the call spends handing rows on does
// not count, since no read waits meanwhile. Cancelling the awaiting operation abandons the call
// (see Session::run).
boost::asio::awaitable<Result<void>> run_on_export_session(const Pool &pool, std::chrono::seconds silence_limit,
                                                           std::function<Result<void>(Connection &)> call);

}  // namespace morvex::db::mysql_common

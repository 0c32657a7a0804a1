// Opening SQL Server client connections: the handshake and login, the ANSI session settings every
// statement of the driver relies on, the probe that names the new session, and the kill of another
// session from a fresh connection. Each call is a fresh connection; nothing is retried.
// Invariant: a failed open leaves nothing open, and its message begins with one of the three
// prefixes "TCP connect failed: ", "set_nodelay: " or "SQL Server login failed: ".
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "db/mssql/client.hpp"
#include "db/mssql/client_config.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mssql {

// Sent after every login, before the probe: db-lib clears the login's ODBC flag, which leaves these
// off, and off they would cut long strings silently and fail DML on tables with filtered indexes;
// without the text size the server would cut text and (n)varchar(max) values at its default size.
inline constexpr std::string_view session_settings =
    "SET ANSI_NULLS ON; SET ANSI_WARNINGS ON; SET ANSI_PADDING ON; SET QUOTED_IDENTIFIER ON; "
    "SET CONCAT_NULL_YIELDS_NULL ON; SET ANSI_NULL_DFLT_ON ON; SET TEXTSIZE 2147483647;";

inline constexpr std::string_view session_probe =
    "SELECT @@SPID, CONVERT(varchar(33), login_time, 126) FROM sys.dm_exec_sessions WHERE session_id = @@SPID";

// Opens one connection with `config` (db-lib resolves the host and connects the socket itself;
// every resolved address is tried in order), logs in within the handshake bound, switches the ANSI
// settings on and probes the session. Failures, the whole message each:
//   "TCP connect failed: {}"        the host resolves to no address, or no address accepts the
//                                   connection (the system's text), or the port is 0;
//   "SQL Server login failed: {}"   pre-login, TLS, login, the bound's expiry (db-lib's text; the
//                                   expiry's begins "the connection handshake (prelogin, TLS
//                                   negotiation and login) did not complete within 15s"), a server
//                                   that routed the login elsewhere ("Server requested a connection
//                                   to an alternative address: `{}:{}`", refused before anything
//                                   goes to that address), and a failure of the session settings,
//                                   which the session cannot go without.
// ("set_nodelay: " cannot occur: db-lib sets TCP no-delay on its own socket.) The settings and the
// probe each end within the request limit; a probe that fails or finds no row, or a NULL in it,
// gives no identity and no error. One that left the connection unusable gives a connection made
// again without the probe, and no identity (or that second open's error).
boost::asio::awaitable<Result<OpenedClient>> connect_client(const ClientConfig &config);

// How a client is opened: connect_client, or a test's own.
using ClientConnector = std::function<boost::asio::awaitable<Result<OpenedClient>>(const ClientConfig &)>;

// The guarded kill of `target`: it runs only while a session with that id and that login time
// exists, so a reused session id is left alone.
std::string kill_session_batch(const SessionIdentity &target);

// The new connection a session kill opened (with its own identity), and the kill batch's failure:
// none when the batch ran, so that the target session is gone, or when no target was given.
struct SessionKill {
    OpenedClient replacement;
    std::optional<ClientError> refused;
};

// Opens a connection with `connect`; when `target` is given, sends kill_session_batch on it. Answers
// the new connection with the batch's outcome, or the connect error. No deadline of its own; it
// owns its arguments, so it may outlive its caller.
boost::asio::awaitable<Result<SessionKill>> kill_session(ClientConfig config, std::optional<SessionIdentity> target,
                                                         ClientConnector connect = connect_client);

}  // namespace morvex::db::mssql

// The check that follows user SQL on a pooled PostgreSQL connection (a console script, a row filter
// that may call any routine): whether the session kept state of its own that a fresh connection of
// the pool lacks, and that neither the text nor the settings the server reports show. One round
// trip. Invariant: a connection the check finds changed, or cannot ask, is never handed on.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "db/pg_common/connection.hpp"
#include "db/pg_common/pool.hpp"
#include "runtime/result.hpp"

namespace morvex::db::pg_common {

// What a routine can leave on the session: another role or session authorization than the login's
// (the backend's own record of who logged in), an advisory lock held at session level, a relation in
// the session's temporary schema, a setting whose source is the session (a fresh connection has
// none: it gets each of its settings as a startup option), a channel it listens on, a prepared
// statement, or a cursor (only one WITH HOLD outlives its transaction; the unnamed portal, "",
// is the one a statement of the extended protocol runs in). A session that never made a temporary
// object has no temporary schema, and pg_class is not read then. Custom settings ("myapp.tenant") are
// listed nowhere, so RESET ALL follows in the same round trip: it returns every setting to its
// value at start-up and empties custom ones, and leaves role and session authorization alone.
// Names are qualified: a search_path the session was given must not make the check read others.
inline constexpr const char *session_state_check =
    "SELECT session_user <> current_user"
    " OR session_user <> (SELECT pg_catalog.pg_get_userbyid(usesysid)"
    " FROM pg_catalog.pg_stat_get_activity(pg_catalog.pg_backend_pid()))"
    " OR EXISTS (SELECT FROM pg_catalog.pg_locks WHERE locktype = 'advisory' AND pid = pg_catalog.pg_backend_pid())"
    " OR (pg_catalog.pg_my_temp_schema() <> 0"
    " AND EXISTS (SELECT FROM pg_catalog.pg_class WHERE relnamespace = pg_catalog.pg_my_temp_schema()))"
    " OR EXISTS (SELECT FROM pg_catalog.pg_settings WHERE source = 'session')"
    " OR EXISTS (SELECT FROM pg_catalog.pg_listening_channels())"
    " OR EXISTS (SELECT FROM pg_catalog.pg_prepared_statements)"
    " OR EXISTS (SELECT FROM pg_catalog.pg_cursors WHERE name <> '') AS changed;"
    " RESET ALL";

// Runs the check on `connection`: true when the session holds state of its own or cannot be asked
// (unusable, a failed check, an answer other than false).
boost::asio::awaitable<bool> session_left_changed(Connection &connection);

// Runs the check on a pooled connection and closes it instead of returning it when found changed.
boost::asio::awaitable<void> close_if_session_changed(PooledConnection &connection);

}  // namespace morvex::db::pg_common

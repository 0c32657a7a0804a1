// The check that follows user SQL on a pooled MySQL-family session (a console script, a table
// page's filter; either may call a procedure or a function): whether the session kept state of its
// own that a fresh session of the pool lacks. One round trip compares the session's variables with
// those read right after connecting and looks for user variables and named locks; temporary tables
// cannot be listed (MariaDB before 11.2, MySQL), so a session that ran stored code is reset instead.
// Invariant: a session the check finds changed, or cannot ask, is never handed on.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/mysql_common/connection.hpp"
#include "db/mysql_common/literals.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

enum class ServerKind { MySql, MariaDb, TiDb };

// From the server's version text: "...-TiDB-..." is TiDB, "...-MariaDB..." MariaDB, the rest MySQL.
ServerKind server_kind(std::string_view version_text);

// One value that changes whenever one of the session's own variables does: a sum of checksums of
// "name=value" over them (MariaDB: those of session scope; MySQL and TiDB: every variable the
// session lists), leaving out those the server moves by itself (the time, the last insert id, the
// random seeds, warning counts, the transaction flag, TiDB's last-statement records).
std::string session_variables_digest(ServerKind kind);

// The check's statement: the digest, then 1 when the session holds something a new one lacks (a
// user variable, where the kind lists them; a fixed timestamp; a named lock, which
// RELEASE_ALL_LOCKS() frees and counts) and else 0, then 1 when one of `called_names` names a
// stored routine (none given, or TiDB, which has none: 0). The names go in as string literals for a
// session with this reading of backslashes.
std::string session_check_statement(ServerKind kind, const std::vector<std::string> &called_names,
                                    Backslashes backslashes);

// What the code of `statements` may run: whether it holds CALL or EXECUTE (outside strings and
// comments, /*! ... */ read as code; with backslashes read as escapes and as plain characters), and
// every name a "(" follows, as written.
struct StoredCodeCalls {
    bool runs_procedure = false;
    std::vector<std::string> called_names;
};
StoredCodeCalls stored_code_calls(const std::vector<std::string> &statements);

// The digest of the session as it is now; none when the server cannot list its variables.
std::optional<std::string> read_session_baseline(Connection &connection);

// After `statements` ran on the session: true when it must be closed (state found, or the check or a
// reset failed). A session that ran a procedure or a stored function, with nothing found, is reset.
bool session_left_changed(Connection &connection, const std::vector<std::string> &statements);

}  // namespace morvex::db::mysql_common

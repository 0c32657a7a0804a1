// The check that follows user SQL on a pooled MySQL-family session (a console script, a table
// page that was filtered or read a view; any may run a procedure, a function or a trigger): whether
// the session kept state of its own that a fresh session of the pool lacks. One round trip compares
// the session's variables and role with those read right after connecting and looks for user
// variables and named locks; temporary tables cannot be listed (MariaDB before 11.2, MySQL), so a
// session that may have run stored code is reset instead.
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

// One value that changes whenever one of the session's own variables or its role does: a sum of
// checksums of "name=value" over the variables (MariaDB: those of session scope; MySQL and TiDB:
// every variable the session lists), leaving out those the server moves by itself (the time, the
// last insert id, the random seeds, warning counts, the transaction flag, TiDB's last-statement
// records), then "/" and CURRENT_ROLE().
std::string session_variables_digest(ServerKind kind);

// What the code of `statements` may run: whether it holds CALL or EXECUTE (outside strings and
// comments, /*! ... */ read as code; with backslashes read as escapes and as plain characters),
// every name a "(" follows, as written (a word upper-cased), and every word and quoted name as
// written, any of which may be a view or a table with triggers of the current database; each
// word or quoted name a "." and another one follow, with the names after it, as written: any may
// be a schema holding such a view or table; every word or quoted name after USE, a database the
// statements may have switched to.
struct QualifiedNames {
    std::string schema;
    std::vector<std::string> names;
};
struct StoredCodeCalls {
    bool runs_procedure = false;
    std::vector<std::string> called_names;
    std::vector<std::string> object_names;
    std::vector<QualifiedNames> qualified_names;
    std::vector<std::string> schemas_used;
};

// The check's statement: the digest, then 1 when the session holds something a new one lacks (a
// user variable, where the kind lists them; a fixed timestamp; a named lock, which
// RELEASE_ALL_LOCKS() frees and counts) and else 0, then 1 when the code may have run stored code:
// one of the called names names a stored routine, or one of the object names a view or a table
// with a trigger of the current database or of a schema used, or one of a qualifier's names one of
// that schema (none given, or TiDB, which has none of them: 0). Every lookup names its schema by
// equality, which MariaDB answers without opening every database's tables. The names go in as
// string literals for a session with this reading of backslashes.
std::string session_check_statement(ServerKind kind, const StoredCodeCalls &calls, Backslashes backslashes);

StoredCodeCalls stored_code_calls(const std::vector<std::string> &statements);

// The digest of the session as it is now; none when the server cannot list its variables.
std::optional<std::string> read_session_baseline(Connection &connection);

// After `statements` ran on the session: true when it must be closed (state found, another role, or
// the check or a reset failed). A session that may have run stored code (a procedure, a stored
// function, a view's functions, a table's triggers), with nothing found, is reset. `started_in` is
// the database the statements began in, when a USE among them may have left the session elsewhere.
bool session_left_changed(Connection &connection, const std::vector<std::string> &statements,
                          const std::optional<std::string> &started_in);

}  // namespace morvex::db::mysql_common

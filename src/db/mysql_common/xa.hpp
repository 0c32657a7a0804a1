// XA branches a console script leaves on its session: the xid its XA START gave the branch, read from
// the statement the way the server reads it, and the ending of that branch after the run. A prepared
// branch outlives its session (the server keeps it, with its locks, until XA COMMIT or XA ROLLBACK
// names it), so closing the session is no roll-back for it; an active or idle one ends with it.
// Invariant: an xid is only ever sent on a session that holds a branch (the server's refusal of
// ROLLBACK says so), which the server lets end no branch but its own; each part of an xid sent is a
// quoted text only when it is printable ASCII without quotes or backslashes, else a hex literal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/mysql_common/connection.hpp"
#include "db/mysql_common/literals.hpp"
#include "runtime/result.hpp"

namespace morvex::db::mysql_common {

struct Xid {
    std::string gtrid;
    std::string bqual;
    std::uint64_t format_id = 1;
    bool operator==(const Xid &) const = default;
};

// Whether the statement begins an XA branch (XA START or XA BEGIN).
bool starts_xa_branch(std::string_view statement);
// The xid of such a statement: each part a string literal ('...' or "...", a backslash read as
// `backslashes` says) or a hex literal (X'...', 0x...), the format id in decimal digits. None for any
// other statement and for an xid written otherwise.
std::optional<Xid> started_xid(std::string_view statement, Backslashes backslashes);

// The xid as XA statements take it, its defaults (an empty bqual, format id 1) left out.
std::string xid_sql(const Xid &xid);

// Whether the server refused a statement because the session holds an XA branch (XAER_RMFAIL):
// how the plain ROLLBACK fails on a session with a branch in any state.
bool is_xa_branch_refusal(const Error &error);

// After the session's ROLLBACK was refused with `refusal`: ends the branch that `start_statement`
// (the script's last XA START) began, with XA END and XA ROLLBACK. `ended` is the outcome; when it
// failed, `left_behind` says what outlives the session: the prepared branch with its xid (as XA
// RECOVER lists it), or a branch that may be prepared and whose xid is not known. It stays empty for a
// branch the refusal shows active or idle, which the server rolls back when the session closes.
struct XaEnding {
    Result<void> ended;
    std::optional<std::string> left_behind;
};
XaEnding end_xa_branch(Connection &connection, const std::optional<std::string> &start_statement, const Error &refusal);

}  // namespace morvex::db::mysql_common

// What a user is told when a list of changes stops at a failing statement on a server where each
// change commits by itself (schema changes, Cassandra's counters), so the changes before it stay applied.
// Invariant: a partly applied alter's text opens with one fixed line that counts the applied operations.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "records/alter_table_operation.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

// The operation in a few words, names in backquotes: "rename column `a` to `b`".
std::string describe_alter_operation(const records::AlterTableOperation &operation);

// The failure's message and `sentence` as two sentences: a full stop ends the message if it lacks one.
Error followed_by_sentence(Error failure, std::string_view sentence);

// The server's error of the failing change, followed, when `applied` names changes made before it,
// by a sentence naming them and saying that the failing one and the later ones were not.
Error partially_applied_error(Error failure, const std::vector<std::string> &applied);

// How the text of a partly applied alter begins: this prefix, the compact JSON {"applied":N} with the
// number of the request's operations that stayed applied (the first N, N at least 1), and a line
// break before the prose. The interface reads the count from it, never from the prose.
inline constexpr std::string_view partially_applied_prefix = "alter_partially_applied:";

// The alter failed after its first `applied_count` operations: with none, the failure unchanged; else
// the fixed opening line, then the failure followed by the sentence naming `changed`, those of them
// that changed the table (an operation with nothing to do on the server counts but is not named).
Error partially_applied_error(Error failure, std::size_t applied_count, const std::vector<std::string> &changed);
// The same where every operation before operations[failed] changed the table.
Error partially_applied_error(Error failure, const std::vector<records::AlterTableOperation> &operations,
                              std::size_t failed);

}  // namespace morvex::db

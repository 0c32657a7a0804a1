// What a user is told when an alter-table list stops at a failing statement on a server whose
// schema changes commit one by one, so the changes before it stay applied.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "records/alter_table_operation.hpp"
#include "runtime/result.hpp"

namespace morvex::db {

// The operation in a few words, names in backquotes: "rename column `a` to `b`".
std::string describe_alter_operation(const records::AlterTableOperation &operation);

// The server's error of operations[failed], followed, when some operations before it were applied,
// by a sentence naming them and saying that the failing one and the later ones were not.
Error partially_applied_error(Error failure, const std::vector<records::AlterTableOperation> &operations,
                              std::size_t failed);

}  // namespace morvex::db

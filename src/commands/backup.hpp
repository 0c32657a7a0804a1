// The backup, restore and database copy commands: each reads one request record and answers the
// text of its body in src/backup. Invariant: the handlers add, check and keep nothing of their own.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace morvex::commands {

void register_backup_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands

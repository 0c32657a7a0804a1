// The table data and structure commands: apply edits, DDL, create, alter, drop, truncate, import.
// Invariant: each handler is one driver call; it adds, checks and keeps nothing of its own.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace morvex::commands {

void register_data_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands

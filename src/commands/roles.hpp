// The role commands: list, create, drop and alter a role.
// Invariant: each handler is one driver call; it adds, checks and keeps nothing of its own.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace morvex::commands {

void register_roles_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands

// The server monitoring commands: sessions, statistics, locks, settings, statement statistics, cancel.
// Invariant: each handler is one driver call; it adds, checks and keeps nothing of its own.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace morvex::commands {

void register_server_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands

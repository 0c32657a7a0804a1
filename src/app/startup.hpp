// Start-up: the shared state every handler receives and the table of every command this build serves.
#pragma once

#include <memory>

#include "dispatch/command.hpp"
#include "dispatch/dispatcher.hpp"

namespace morvex::app {

std::shared_ptr<dispatch::AppState> create_app_state(runtime::EventEmitter emit);

// Removes the temporary files that store writes of an earlier, killed run left in the data
// directory (only those of the stores' own naming, changed before this call).
void remove_stale_store_files();

// Every registered command; a command whose body is not part of this build is absent, so calling it
// is answered "Command {} not found".
dispatch::CommandTable all_commands();

}  // namespace morvex::app

// ssh_config_lookup: what the user's ~/.ssh/config says for a host alias, for the connection
// dialog. Invariant: it answers on the dispatcher's (the window's) thread, before the dispatcher
// returns, and takes no lock.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace morvex::commands {

void register_ssh_config_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands

// The known-hosts commands over the program's host-key file: list_known_hosts (one entry per
// listable line) and forget_known_host (removes the lines of one host and port, or of one key).
// Invariant: forget rewrites the file only as a whole, only when its text changed, and holds
// store_lock from its read to its write, so no key recorded meanwhile is lost.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace morvex::commands {

void register_known_hosts_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands

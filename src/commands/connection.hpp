// The connect, test_connection and disconnect commands, and the hiding of a configuration's
// passwords in the failure texts they answer. Invariant: no failure text of these commands leaves
// without passing through redact_passwords with the configuration of the attempt, except the text
// of a changed host key, which holds no secret and must reach the interface as it was made.
#pragma once

#include "dispatch/dispatcher.hpp"
#include "records/connection_config.hpp"
#include "util/redact.hpp"

namespace morvex::commands {

using util::redact_passwords;

void register_connection_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands

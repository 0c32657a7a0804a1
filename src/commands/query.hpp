// The query console and grid paging commands: run (cancellable by request id), cancel, explain,
// validate, fetch a page.
// Invariant: an execution with a request id is registered exactly while its operation runs.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace morvex::commands {

void register_query_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands

// The catalog browsing commands: databases, schemas, tables, columns and the other catalog listings.
// Invariant: each handler is one driver call; it adds, checks and keeps nothing of its own.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace morvex::commands {

void register_schema_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands

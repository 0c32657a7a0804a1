// The export commands: a table, a query run once more, or the rows on screen, written out as CSV,
// JSON, SQL or XLSX into a text answer or a file.
// Invariant: every streamed export is one producer and one writer job joined by join_export, and
// a failed file export leaves the target as it was.
#pragma once

#include "dispatch/dispatcher.hpp"

namespace morvex::commands {

void register_export_commands(dispatch::CommandTable &table);

}  // namespace morvex::commands

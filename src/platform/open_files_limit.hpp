// The process's limit of open files, raised once at start: every tunnel connection, database
// socket and file holds a descriptor, and the soft limit many systems start programs with (1,024)
// is far below the hard one. Invariant: only the soft limit changes, and never downwards.
#pragma once

namespace morvex::platform {

// Sets the soft limit of open files to the hard limit; nothing when that fails.
void raise_open_files_limit() noexcept;

}  // namespace morvex::platform

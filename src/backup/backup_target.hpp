// The place a backup is written: the output path with every symbolic link in it followed, as a
// tool writing through the path would, and the checks that refuse a place the user may not write
// before any tool runs. Invariant: only links the kernel's protected-links rule lets the user
// follow are followed, and nothing here writes.
#pragma once

#include <string>
#include <string_view>

#include "runtime/result.hpp"

namespace morvex::backup {

struct BackupTarget {
    std::string output_path;   // as the user gave it (home-expanded); every message names this
    std::string written_path;  // the file or directory that the backup replaces or creates
};

// "Failed to write backup {output_path}: {why}": every refusal of a place and failure to write it.
Error backup_write_failed(const std::string &output_path, std::string_view why);

// Follows every link met in `output_path`, in its directories and in the links' own text, up to 40;
// a path that ends in a link gives the path the links name, dangling or not, and any other path is
// kept as given. Fails with "Failed to write backup {}: {}" for a loop of links, or for any link
// met in a sticky directory that anyone may write to which neither the user nor the directory's
// owner owns.
Result<BackupTarget> resolve_backup_target(const std::string &output_path);

// Refuses what is at the written path, when something is: a directory for a file backup ("Is a
// directory"), anything but an empty directory for a directory backup ("File exists"), and a file
// or directory the user may not replace ("Permission denied"): one nobody may write, even for root;
// one the user may not write; another user's in a sticky directory the user does not own.
Result<void> check_backup_target(const BackupTarget &target, bool directory);

}  // namespace morvex::backup

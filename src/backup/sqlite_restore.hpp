// The file operations of an SQLite restore: refuse a backup that is the database itself or no
// SQLite file, stage a flushed copy beside the database that the engine finds sound, then remove
// the old side files and rename the copy over it. Invariant: every failure leaves the database
// file as it was, and no staged copy outlives its holder. All three are blocking calls.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "runtime/result.hpp"
#include "util/temporary_file.hpp"

namespace morvex::backup {

// The staged copy: ".morvex-restore-" and six letters and digits, in the database's directory.
using StagedRestore = util::TemporaryFile;

// Whether both paths reach one file (same device and inode: another spelling, a symbolic or a hard
// link); false when either does not exist.
bool is_same_file(const std::string &a, const std::string &b);

// The files SQLite keeps beside a database, named by these suffixes to its path.
inline constexpr std::array<std::string_view, 3> sqlite_side_file_suffixes{"-wal", "-shm", "-journal"};

// Whether `path` is the database or one of its side files, by file identity or, for a side file
// that does not exist at the moment, by name (after resolving symbolic links and dot segments).
bool is_part_of_database(const std::string &path, const std::string &database_path);

// "The backup file is the database itself", "Failed to open {}: {}" or "{} is not a SQLite database".
Result<void> verify_sqlite_backup(const std::string &backup_path, const std::string &database_path);

// "Failed to stage restore in {}: {}", "Failed to open {}: {}", "Failed to copy backup: {}",
// "Failed to flush restored file: {}" or, when the engine's quick check of the copy finds it is no
// sound database, "{} is damaged: {}" with the backup path and the engine's first finding. The copy
// takes the database file's permissions.
Result<StagedRestore> stage_sqlite_restore(const std::string &staging_directory, const std::string &backup_path,
                                           const std::string &database_path);

// "Failed to remove stale {}: {}" or "Failed to replace {}: {}"; the staged copy is deleted on failure.
Result<void> replace_sqlite_database(const std::string &database_path, StagedRestore staged);

}  // namespace morvex::backup
